#!/usr/bin/env python3
"""Copies the tuning values text into the build with CR LF line ends (as the player itself writes
it) and refuses it when any line would stop the loader or make it complain.

usage: make_values.py <source.txt> <out.txt>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tuning_values import check_text  # noqa: E402


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], "rb") as f:
        lines = f.read().replace(b"\r\n", b"\n").split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    data = b"".join(line + b"\r\n" for line in lines)
    problems, _ = check_text(data)
    if problems:
        for number, line, problem in problems:
            print(f"{sys.argv[1]}:{number}: {problem}: {line.rstrip()}", file=sys.stderr)
        raise SystemExit(1)
    with open(sys.argv[2], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
