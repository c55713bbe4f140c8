#!/usr/bin/python3
"""Draws every compared frame of the tests with two builds and lists the frames that differ.

The two builds are the landed main (a git revision, "main" by default) and the working tree this
script sits in. Both are built with the "asan" preset and run their test suites (every suite but the
fuzz corpora, or those --tests names) with MICA_FRAME_DUMP set, so that every frame a test compares
(each golden, each draw-matrix row, each tour scene) is written to a folder of that build. The two
folders are then compared pixel by pixel; the report lists every frame that differs, with how many
pixels and where, every frame only one build drew, and writes a difference image of each.

    tools/frame-compare/compare_frames.py [--base REV] [--tests REGEX] [--jobs N] [--out DIR]
    tools/frame-compare/compare_frames.py --compare-only DIR_A DIR_B   # two existing frame folders

A test failing on either side does not stop the run: a golden the working tree rewrote fails on the
base, and that frame is just what the report is for.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import io
import zlib

# A pixel differs when one of its channels is more than this far apart (the goldens' own default).
TOLERANCE = 2
# The harness's own support file that writes the frames; a base older than it gets the working tree's.
DUMP_SUPPORT = ("tests/support/GoldenImage.h", "tests/support/GoldenImage.cpp")


# ---- PNG, as the engine's writer makes it: 8-bit RGB or RGBA, not interlaced ---------------------

def read_png(path):
    """Returns (width, height, bytes of RGBA rows top first)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, header = 8, [], None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError(f"{path}: no header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA without interlacing is read")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        unfilter(kind, line, previous, channels)
        rows.append(line)
        previous = line
    pixels = b"".join(rows)
    if channels == 3:
        out = bytearray(width * height * 4)
        out[0::4], out[1::4], out[2::4] = pixels[0::3], pixels[1::3], pixels[2::3]
        out[3::4] = b"\xff" * (width * height)
        pixels = bytes(out)
    return width, height, pixels


def unfilter(kind, line, previous, bpp):
    if kind == 0:
        return
    for i in range(len(line)):
        a = line[i - bpp] if i >= bpp else 0
        b = previous[i]
        if kind == 1:
            line[i] = (line[i] + a) & 0xFF
        elif kind == 2:
            line[i] = (line[i] + b) & 0xFF
        elif kind == 3:
            line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
        elif kind == 4:
            c = previous[i - bpp] if i >= bpp else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        else:
            raise ValueError(f"unknown PNG filter {kind}")


def write_png(path, width, height, rgba):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    stride = width * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


# ---- comparison ------------------------------------------------------------------------------------

def compare(a, b, tolerance=TOLERANCE):
    """Compares two (width, height, rgba) frames: None when alike, else a dict describing the difference
    (sizes, or the count of differing pixels, their bounding box, the largest channel difference and a
    difference image: differing pixels red over a dimmed copy of the second frame)."""
    (wa, ha, pa), (wb, hb, pb) = a, b
    if (wa, ha) != (wb, hb):
        return {"sizes": ((wa, ha), (wb, hb))}
    if pa == pb:
        return None
    count, worst, box = 0, 0, [wa, ha, -1, -1]
    diff = bytearray(len(pb))
    for p in range(wa * ha):
        i = p * 4
        delta = max(abs(pa[i + c] - pb[i + c]) for c in range(4))
        if delta > tolerance:
            count += 1
            worst = max(worst, delta)
            x, y = p % wa, p // wa
            box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
            diff[i:i + 4] = b"\xff\x00\x00\xff"
        else:
            grey = (pb[i] + pb[i + 1] + pb[i + 2]) // 6
            diff[i:i + 4] = bytes((grey, grey, grey, 255))
    if count == 0:
        return None
    return {"pixels": count, "of": wa * ha, "worst": worst, "box": tuple(box), "image": (wa, ha, bytes(diff))}


def frames_in(folder):
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            if name.endswith(".png"):
                path = os.path.join(root, name)
                found[os.path.relpath(path, folder)] = path
    return found


def compare_folders(base, work, diff_dir=None, tolerance=TOLERANCE):
    """Returns (report lines, number of frames that differ or stand on one side only)."""
    a, b = frames_in(base), frames_in(work)
    lines, differing, alike = [], 0, 0
    for name in sorted(set(a) | set(b)):
        if name not in b:
            lines.append(f"only in base: {name}")
            differing += 1
            continue
        if name not in a:
            lines.append(f"only in work: {name}")
            differing += 1
            continue
        try:
            result = compare(read_png(a[name]), read_png(b[name]), tolerance)
        except (OSError, ValueError, zlib.error) as error:
            lines.append(f"unreadable: {name}: {error}")
            differing += 1
            continue
        if result is None:
            alike += 1
            continue
        differing += 1
        if "sizes" in result:
            (wa, ha), (wb, hb) = result["sizes"]
            lines.append(f"differs: {name}: size {wa}x{ha} -> {wb}x{hb}")
            continue
        x0, y0, x1, y1 = result["box"]
        lines.append(f"differs: {name}: {result['pixels']} of {result['of']} px, largest {result['worst']}, "
                     f"x {x0}..{x1} y {y0}..{y1} from the top")
        if diff_dir:
            target = os.path.join(diff_dir, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            write_png(target, *result["image"])
    lines.append(f"{alike} frames alike, {differing} differ or stand on one side only")
    return lines, differing


# ---- building and drawing ----------------------------------------------------------------------------

def run(command, cwd, env=None, check=True):
    print("+", " ".join(command), flush=True)
    result = subprocess.run(command, cwd=cwd, env=env)
    if check and result.returncode != 0:
        sys.exit(f"compare_frames: '{' '.join(command)}' failed (exit {result.returncode})")
    return result.returncode


def prepare_base(top, rev, folder):
    """Lays the revision's files into `folder` (kept between runs of the same revision, so that the
    build stays incremental) and gives it the frame-writing support when it is older than that."""
    commit = subprocess.run(["git", "rev-parse", "--verify", rev + "^{commit}"], cwd=top, capture_output=True,
                            text=True)
    if commit.returncode != 0:
        sys.exit(f"compare_frames: no revision '{rev}'")
    commit = commit.stdout.strip()
    marker = os.path.join(folder, ".frame-compare-rev")
    if not (os.path.exists(marker) and open(marker).read().strip() == commit):
        if os.path.exists(folder):
            shutil.rmtree(folder)
        os.makedirs(folder)
        archive = subprocess.run(["git", "archive", "--format=tar", commit], cwd=top, capture_output=True,
                                 check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
            tar.extractall(folder)
        with open(marker, "w") as f:
            f.write(commit + "\n")
    header = os.path.join(folder, DUMP_SUPPORT[0])
    if "MICA_FRAME_DUMP" not in open(header).read():
        print(f"compare_frames: {rev} cannot write its frames; it gets the working tree's {', '.join(DUMP_SUPPORT)}")
        for name in DUMP_SUPPORT:
            shutil.copyfile(os.path.join(top, name), os.path.join(folder, name))
    return commit


def draw(top, source, frames, tests, jobs):
    env = dict(os.environ)
    # One compiler cache for both trees: paths below `top` are cached relative to the build folder,
    # which stands at the same depth in both.
    env.setdefault("CCACHE_DIR", os.path.join(top, ".ccache"))
    env.setdefault("CCACHE_BASEDIR", top)
    env.setdefault("CCACHE_NOHASHDIR", "1")
    run(["cmake", "--preset", "asan"], cwd=source, env=env)
    run(["cmake", "--build", "build/asan", "-j", str(jobs)], cwd=source, env=env)
    if os.path.exists(frames):
        shutil.rmtree(frames)
    os.makedirs(frames)
    env["MICA_FRAME_DUMP"] = os.path.abspath(frames)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0")
    selection = ["-R", tests] if tests else ["-LE", "fuzz|tsan"]
    failed = run(["ctest", "--test-dir", "build/asan", "-j", str(jobs), "--timeout", "300", "-Q"] + selection,
                 cwd=source, env=env, check=False)
    if failed:
        print(f"compare_frames: some tests failed in {source} (their frames are compared all the same)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--base", default="main", help="the landed revision to compare with (default: main)")
    parser.add_argument("--tests", help="a ctest regular expression of the suites to run (default: all but fuzz)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--out", help="where the frames, differences and report go (default: build/frame-compare)")
    parser.add_argument("--compare-only", nargs=2, metavar=("BASE_FRAMES", "WORK_FRAMES"),
                        help="compare two frame folders made earlier, without building")
    args = parser.parse_args()

    top = subprocess.run(["git", "rev-parse", "--show-toplevel"], cwd=os.path.dirname(os.path.abspath(__file__)),
                         capture_output=True, text=True, check=True).stdout.strip()
    out = os.path.abspath(args.out or os.path.join(top, "build", "frame-compare"))
    os.makedirs(out, exist_ok=True)
    if args.compare_only:
        base_frames, work_frames = args.compare_only
        title = f"frames of {base_frames} against {work_frames}"
    else:
        base_src = os.path.join(out, "base-src")
        commit = prepare_base(top, args.base, base_src)
        base_frames, work_frames = os.path.join(out, "base-frames"), os.path.join(out, "work-frames")
        draw(top, base_src, base_frames, args.tests, args.jobs)
        draw(top, top, work_frames, args.tests, args.jobs)
        title = f"frames of {args.base} ({commit[:10]}) against the working tree"

    diff_dir = os.path.join(out, "differences")
    if os.path.exists(diff_dir):
        shutil.rmtree(diff_dir)
    lines, _ = compare_folders(base_frames, work_frames, diff_dir)
    report = os.path.join(out, "report.txt")
    with open(report, "w") as f:
        f.write(title + "\n" + "\n".join(lines) + "\n")
    print(title)
    print("\n".join(lines))
    print(f"report: {report}; difference images under {diff_dir}")


if __name__ == "__main__":
    main()
