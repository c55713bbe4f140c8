#!/usr/bin/python3
"""Checks that each source file and each header compiles alone: that it includes what it uses.

A build that compiles its sources in batches (the asan preset) lets a file lean on what another file
of its batch included, and the presets that compile each file alone (release, debug, fuzz, tsan)
then fail. This compiles, with -fsyntax-only and the flags the build gives it:

- every source file of the build's compile_commands.json, each alone (a batch of the build is
  split into the files it includes), or only the sources named on the command line;
- every header under engine/, app/, tests/ and bench/ (or those named), each as the only include of
  a translation unit, with the flags of a source file of the same folder or the nearest above it.

    tools/include-check/check_includes.py --build build/asan [--jobs N] [--no-sources] [--no-headers]
                                          [--skip-built-alone] [--skip-built-by DIR TARGET]
                                          [--sources-changed-since REV|checked] [--record-base] [FILE...]

--skip-built-alone leaves out the sources that the build compiles one by one (outside a batch):
the compiler has just checked those; --skip-built-by leaves out the sources whose commands the
Ninja build in DIR runs for TARGET outside a batch.
--sources-changed-since checks only the sources and headers changed since REV, or including (at any
depth) a file of the tree that did (uncommitted changes count);
"checked" names the commit recorded in tools/include-check/checked-base, the last one whose sources
all compiled alone (every source is checked when it is no ancestor of HEAD), and --record-base
writes HEAD there after a run that passed. The build's generated files must exist (build it first,
or at least its code generators). Exits 1 and prints each failing file with the compiler's first
lines when a file does not compile alone.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

TOP = os.path.realpath(os.environ.get("MICA_INCLUDE_CHECK_TOP") or os.path.join(os.path.dirname(__file__), "..", ".."))
HEADER_DIRS = ("engine", "app", "tests", "bench")
# Lines of the compiler's output shown for a failing file.
SHOWN_LINES = 12


def load_commands(build):
    path = os.path.join(build, "compile_commands.json")
    try:
        with open(path) as f:
            entries = json.load(f)
    except OSError as error:
        sys.exit(f"check_includes: {path}: {error} (configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON)")
    return entries


def split_command(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def syntax_only(args, source):
    """The entry's compiler and flags, without its output and input, checking `source` instead."""
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = arg != "-c"
            continue
        if arg in ("-MD", "-MMD") or arg == source:
            continue
        out.append(arg)
    return out + ["-fsyntax-only"]


UNITY_INCLUDE = re.compile(r'^#include\s+"([^"]+)"', re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s+["<]([^">]+)[">]', re.M)


def first_include(source, flags):
    """The header a source includes first, resolved as its compiler would, or None. A source
    compiled alone whose first include is a header proves that header compiles alone too."""
    try:
        with open(source, errors="replace") as f:
            match = INCLUDE.search(f.read())
    except OSError:
        return None
    if not match:
        return None
    name = match.group(1)
    folders = [os.path.dirname(source)] + [a[2:] for a in flags if a.startswith("-I") and len(a) > 2]
    for folder in folders:
        candidate = os.path.join(folder, name)
        if os.path.isfile(candidate):
            return os.path.realpath(candidate)
    return None


def sources_of(entries):
    """Maps each real source file to the flags its build compiles it with, and whether it is
    compiled alone (True) or inside a batch (False)."""
    found = {}
    for entry in entries:
        args = split_command(entry)
        file = os.path.realpath(os.path.join(entry.get("directory", ""), entry["file"]))
        flags = syntax_only(args, entry["file"])
        if "/Unity/unity_" in file:
            try:
                with open(file) as f:
                    members = UNITY_INCLUDE.findall(f.read())
            except OSError:
                continue
            for member in members:
                found.setdefault(os.path.realpath(member), (flags, False))
        else:
            found[file] = (flags, True)
    return {f: v for f, v in found.items() if f.startswith(TOP + os.sep) and "/build/" not in f[len(TOP):]}


def headers_under_top():
    headers = []
    for folder in HEADER_DIRS:
        for root, _, files in os.walk(os.path.join(TOP, folder)):
            headers += [os.path.join(root, n) for n in files if n.endswith((".h", ".hpp"))]
    return sorted(headers)


def flags_for_header(header, sources):
    """The flags of a source in the header's folder, else in the nearest folder above it."""
    by_dir = {}
    for source, (flags, _) in sorted(sources.items()):
        if not source.endswith((".cpp", ".cc", ".cxx")):
            continue
        by_dir.setdefault(os.path.dirname(source), (source, flags))
    folder = os.path.dirname(header)
    while folder.startswith(TOP) and folder != TOP:
        if folder in by_dir:
            return by_dir[folder][1]
        # Any source below this folder (a header of tests/support beside tests/core/...).
        below = sorted(d for d in by_dir if d.startswith(folder + os.sep))
        if below:
            return by_dir[below[0]][1]
        folder = os.path.dirname(folder)
    return None


def sources_built_by(build, target):
    """The source files of the compile commands Ninja runs in `build` for `target`."""
    result = subprocess.run(["ninja", "-C", build, "-t", "commands", target], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"check_includes: cannot list the commands of {target} in {build}: {result.stderr.strip()}")
    found = set()
    for line in result.stdout.splitlines():
        args = line.split()
        if "-c" in args:
            i = args.index("-c")
            if i + 1 < len(args):
                found.add(os.path.realpath(os.path.join(build, args[i + 1])))
    return found


# The commit whose suite sources last all compiled alone: `--sources-changed-since checked` checks
# the sources changed since it, and `--record-base` moves it to HEAD after a run that passed.
BASE_FILE = os.path.join(TOP, "tools", "include-check", "checked-base")


def git(*args):
    result = subprocess.run(["git", *args], cwd=TOP, capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else None


def recorded_base():
    """The recorded commit, or None (with the reason printed) when it is no ancestor of HEAD."""
    try:
        with open(BASE_FILE) as f:
            rev = f.read().strip()
    except OSError as error:
        print(f"check_includes: no recorded base ({error})")
        return None
    if not rev or git("merge-base", "--is-ancestor", rev, "HEAD") is None:
        print(f"check_includes: the recorded base '{rev}' is no ancestor of HEAD")
        return None
    return rev


def changed_since(rev):
    """Real paths of the files changed since `rev` in the working tree, or None when git cannot tell."""
    if rev == "checked":
        rev = recorded_base()
        if rev is None:
            return None
    changed = git("diff", "--name-only", rev, "--")
    untracked = git("ls-files", "--others", "--exclude-standard")
    if changed is None or untracked is None:
        return None
    return {os.path.realpath(os.path.join(TOP, n)) for n in (changed + untracked).splitlines() if n}


def in_tree_includes(path, flags):
    """The files under the tree that `path` includes directly, resolved as its compiler would."""
    try:
        with open(path, errors="replace") as f:
            names = INCLUDE.findall(f.read())
    except OSError:
        return set()
    folders = [os.path.dirname(path)] + [a[2:] for a in flags if a.startswith("-I") and len(a) > 2]
    found = set()
    for name in names:
        for folder in folders:
            candidate = os.path.join(folder, name)
            if os.path.isfile(candidate):
                candidate = os.path.realpath(candidate)
                if candidate.startswith(TOP + os.sep) and "/build/" not in candidate[len(TOP):]:
                    found.add(candidate)
                break
    return found


def touched_by(changed, flags_of):
    """A test of whether a file or a file of the tree it includes, at any depth, is in `changed`:
    an unchanged file whose includes did not change either compiles alone as it did at the base."""
    includes = {}
    # Files whose every include, at any depth, is unchanged: what a walk that found nothing saw.
    untouched = set()

    def touched(path, flags):
        seen, todo = {path}, [(path, flags)]
        while todo:
            current, current_flags = todo.pop()
            if current in changed:
                return True
            if current not in includes:
                includes[current] = in_tree_includes(current, current_flags)
            for included in includes[current] - seen - untouched:
                seen.add(included)
                todo.append((included, flags_of(included, current_flags)))
        untouched.update(seen)
        return False

    return touched


def check(job):
    kind, path, flags = job
    if kind == "source":
        command = flags + [path]
        stdin = None
    else:
        # A unit whose only line includes the header; C++ even for a ".h" under a C source's flags.
        command = flags + ["-x", "c++", "-"]
        stdin = f'#include "{path}"\n'
    try:
        result = subprocess.run(command, input=stdin, capture_output=True, text=True, cwd=TOP, timeout=600)
    except subprocess.TimeoutExpired:
        return path, "timed out after 600 s"
    if result.returncode == 0:
        return path, None
    lines = [l for l in result.stderr.splitlines() if l.strip()]
    return path, "\n".join(lines[:SHOWN_LINES]) or f"exit {result.returncode}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="a configured build folder with compile_commands.json")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--no-sources", action="store_true")
    parser.add_argument("--no-headers", action="store_true")
    parser.add_argument("--skip-built-alone", action="store_true")
    parser.add_argument("--skip-built-by", nargs=2, metavar=("DIR", "TARGET"))
    parser.add_argument("--sources-changed-since", metavar="REV")
    parser.add_argument("--record-base", action="store_true")
    parser.add_argument("files", nargs="*", help="only these files (sources or headers)")
    options = parser.parse_args()

    sources = sources_of(load_commands(options.build))
    wanted = {os.path.realpath(f) for f in options.files}
    skipped = sources_built_by(*options.skip_built_by) if options.skip_built_by else set()
    changed = changed_since(options.sources_changed_since) if options.sources_changed_since else None
    if options.sources_changed_since and changed is None:
        print(f"check_includes: git cannot tell what changed since {options.sources_changed_since}: "
              "every source is checked")
    if changed is not None:
        # A source of the build is read with its own flags, a header with its includer's.
        touched = touched_by(changed, lambda path, flags: (sources.get(path) or (flags,))[0])
    jobs = []
    if not options.no_sources:
        for source, (flags, alone) in sorted(sources.items()):
            if wanted and source not in wanted:
                continue
            if not wanted and ((alone and options.skip_built_alone) or source in skipped):
                continue
            if not wanted and changed is not None and not touched(source, flags):
                continue
            jobs.append(("source", source, flags))
    if not options.no_headers:
        headers = headers_under_top()
        if wanted:
            headers = [h for h in headers if h in wanted]
        else:
            # A header that a source compiled alone includes first was checked with that source.
            alone = {source for source, (_, by_itself) in sources.items() if by_itself} | skipped
            alone |= {j[1] for j in jobs}
            covered = {first_include(source, sources[source][0] if source in sources else [])
                       for source in alone}
            headers = [h for h in headers if h not in covered]
        for header in headers:
            flags = flags_for_header(header, sources)
            if flags is None:
                print(f"check_includes: no source near {os.path.relpath(header, TOP)} gives it flags: skipped")
                continue
            if not wanted and changed is not None and not touched(header, flags):
                continue
            jobs.append(("header", header, flags))
    unknown = wanted - {j[1] for j in jobs}
    for path in sorted(unknown):
        print(f"check_includes: {path}: not a source of this build nor a header under {', '.join(HEADER_DIRS)}")

    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        for path, error in pool.map(check, jobs):
            if error:
                failures.append(path)
                print(f"--- {os.path.relpath(path, TOP)} does not compile alone:\n{error}", flush=True)
    sources_checked = sum(1 for j in jobs if j[0] == "source")
    print(f"check_includes: {sources_checked} sources and {len(jobs) - sources_checked} headers checked, "
          f"{len(failures)} do not compile alone")
    if failures or unknown:
        return 1
    if options.record_base and not options.files and not options.no_sources:
        head = git("rev-parse", "HEAD")
        if head:
            with open(BASE_FILE, "w") as f:
                f.write(head)
    return 0


if __name__ == "__main__":
    sys.exit(main())
