#!/usr/bin/python3
"""Checks one written frame against a reference picture, within the tolerance of the demo's goldens.

    tools/frame-compare/check_frame.py FRAME REFERENCE [--per-channel N] [--max-share S] [--diff PATH]

A pixel differs when one of its channels is more than --per-channel away (10); the check fails when
more than --max-share of the pixels differ (0.002), when the sizes differ or when either file cannot
be read. On a failure the difference image (differing pixels red over a dimmed copy of the frame)
goes to --diff, by default beside the frame as "<frame>.diff.png".
"""

import argparse
import os
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_frames  # noqa: E402


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("frame")
    parser.add_argument("reference")
    parser.add_argument("--per-channel", type=int, default=10)
    parser.add_argument("--max-share", type=float, default=0.002)
    parser.add_argument("--diff")
    options = parser.parse_args(argv)
    try:
        frame = compare_frames.read_png(options.frame)
        reference = compare_frames.read_png(options.reference)
    except (OSError, ValueError, zlib.error) as error:
        print(f"check_frame: {error}")
        return 1
    result = compare_frames.compare(reference, frame, options.per_channel)
    if result is None:
        print(f"check_frame: {options.frame} matches {options.reference}")
        return 0
    if "sizes" in result:
        (wa, ha), (wb, hb) = result["sizes"]
        print(f"check_frame: {options.frame} is {wb}x{hb}, {options.reference} is {wa}x{ha}")
        return 1
    share = result["pixels"] / result["of"]
    x0, y0, x1, y1 = result["box"]
    text = (f"{result['pixels']} of {result['of']} px differ ({share:.4%}), largest {result['worst']}, "
            f"x {x0}..{x1} y {y0}..{y1} from the top")
    if share <= options.max_share:
        print(f"check_frame: {options.frame} matches {options.reference} within the tolerance: {text}")
        return 0
    diff = options.diff or os.path.splitext(options.frame)[0] + ".diff.png"
    compare_frames.write_png(diff, *result["image"])
    print(f"check_frame: {options.frame} differs from {options.reference}: {text}; see {diff}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
