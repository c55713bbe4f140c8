#!/usr/bin/python3
"""Makes a folder hold the same files as the game's src/, res/ and config.json.

    sync_game_files.py DEST --dir src=PATH --dir res=PATH [--file config.json=PATH]

A file is copied when the copy is missing or differs in size or modification time (copies keep
the source's time, so a source replaced by an older file differs too), or when the source was
written or replaced since it was copied: STATE_NAME in DEST records each source's inode and status
change time, which no tool sets back, so that content put in with the same size and time is copied
too. Each file is copied once, whatever else changed. Whatever the sources no longer have is deleted
from DEST, and so is any other entry at DEST's top. A source that is missing (an optional
config.json) leaves nothing.
"""

import argparse
import json
import os
import shutil
import sys

STATE_NAME = ".game-files-state.json"


def identity(stat):
    return [stat.st_dev, stat.st_ino, stat.st_ctime_ns]


def same(src_stat, dst_stat, recorded):
    return (src_stat.st_size == dst_stat.st_size and src_stat.st_mtime_ns == dst_stat.st_mtime_ns
            and recorded == identity(src_stat))


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)


def copy_file(src, dst, counts, state):
    """Copies src over dst unless the copy already matches it."""
    src_stat = os.stat(src)
    recorded = state["old"].get(dst)
    state["new"][dst] = identity(src_stat)
    try:
        dst_stat = os.lstat(dst)
    except FileNotFoundError:
        dst_stat = None
    if dst_stat is not None:
        if os.path.isdir(dst) and not os.path.islink(dst):
            remove(dst)
        elif same(src_stat, dst_stat, recorded) and not os.path.islink(dst):
            return
    # Written beside and renamed, so that a copy interrupted half way is never taken as current.
    temp = dst + ".sync-partial"
    shutil.copyfile(src, temp)
    os.utime(temp, ns=(src_stat.st_atime_ns, src_stat.st_mtime_ns))
    os.replace(temp, dst)
    counts["copied"] += 1


def leads_back(folder, walked):
    """Whether folder is one of the walked folders, holds one or lies within the copy."""
    inside = [w for w in walked if w == folder or w.startswith(folder + os.sep)]
    return bool(inside) or folder.startswith(walked[-1] + os.sep)


def sync_dir(src, dst, counts, state, walking=()):
    # A link back to a folder being walked (or to the copy itself) would copy without end.
    real = os.path.realpath(src)
    walking = walking + (real,)
    if os.path.lexists(dst) and not (os.path.isdir(dst) and not os.path.islink(dst)):
        remove(dst)
    os.makedirs(dst, exist_ok=True)
    names = set(os.listdir(src))
    for name in sorted(names):
        s = os.path.join(src, name)
        d = os.path.join(dst, name)
        if os.path.isdir(s):
            if leads_back(os.path.realpath(s), walking + (state["dest"],)):
                print(f"game files: {s} leads back into a folder being copied; not copied", file=sys.stderr)
                names.discard(name)
                continue
            sync_dir(s, d, counts, state, walking)
        elif os.path.isfile(s):
            copy_file(s, d, counts, state)
    for name in sorted(set(os.listdir(dst)) - names):
        remove(os.path.join(dst, name))
        counts["deleted"] += 1


def pair(text):
    name, sep, path = text.partition("=")
    if not sep or not name or os.sep in name:
        raise argparse.ArgumentTypeError(f"expected NAME=PATH, got {text!r}")
    return name, path


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dest")
    parser.add_argument("--dir", type=pair, action="append", default=[])
    parser.add_argument("--file", type=pair, action="append", default=[])
    args = parser.parse_args(argv)

    counts = {"copied": 0, "deleted": 0}
    os.makedirs(args.dest, exist_ok=True)
    state_path = os.path.join(args.dest, STATE_NAME)
    try:
        with open(state_path) as f:
            old = json.load(f)
        old = old if isinstance(old, dict) else {}
    except (OSError, ValueError):
        old = {}
    state = {"old": old, "new": {}, "dest": os.path.realpath(args.dest)}
    kept = {STATE_NAME}
    for name, path in args.dir:
        if os.path.isdir(path):
            sync_dir(path, os.path.join(args.dest, name), counts, state)
            kept.add(name)
    for name, path in args.file:
        if os.path.isfile(path):
            copy_file(path, os.path.join(args.dest, name), counts, state)
            kept.add(name)
    # Written beside and renamed: a build stopped half way leaves the last whole record.
    if state["new"] != old:
        with open(state_path + ".sync-partial", "w") as f:
            json.dump(state["new"], f)
        os.replace(state_path + ".sync-partial", state_path)
    for name in sorted(set(os.listdir(args.dest)) - kept):
        remove(os.path.join(args.dest, name))
        counts["deleted"] += 1
    if counts["copied"] or counts["deleted"]:
        print(f"game files: {counts['copied']} copied, {counts['deleted']} deleted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
