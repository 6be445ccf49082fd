#!/usr/bin/env python3
"""Writes the build hash text (the source commit, "+" when the tree has local changes, "unknown"
outside a git checkout), ended by a NUL. The file is only rewritten when its text changes, so an
unchanged source tree does not relink the programs.

usage: make_buildhash.py <source dir> <out>
"""
import subprocess
import sys


def git(source, *args):
    return subprocess.run(["git", "-C", source, *args], capture_output=True, text=True)


def build_hash(source):
    head = git(source, "rev-parse", "--short=12", "HEAD")
    if head.returncode != 0:
        return "unknown"
    dirty = git(source, "diff", "--quiet", "HEAD", "--").returncode != 0
    return head.stdout.strip() + ("+" if dirty else "")


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    data = build_hash(sys.argv[1]).encode("ascii") + b"\0"
    try:
        with open(sys.argv[2], "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(sys.argv[2], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
