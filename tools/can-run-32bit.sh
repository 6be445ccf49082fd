#!/usr/bin/env bash
# Exits 0 when this machine can execute 32-bit x86 code (a 32-bit ELF program, and so Wine's 32-bit
# loader), 1 when not. It runs a 96-byte static i386 program that only calls exit(42): some of our
# kernels lack 32-bit support altogether, and nothing but running such a program tells reliably.
# TARNWICK_NO_32BIT=1 makes it answer "no" on any machine, to try that kind of build here.
set -u

[ "${TARNWICK_NO_32BIT:-0}" = 1 ] && exit 1

probe=$(mktemp "${TMPDIR:-/tmp}/tarnwick-probe32.XXXXXX") || exit 1
trap 'rm -f "$probe"' EXIT
# ELF header, one loadable segment, then: mov eax,1; mov ebx,42; int 0x80.
printf '%b' \
    '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08' \
    '\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00' \
    '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00' \
    '\x05\x00\x00\x00\x00\x10\x00\x00' \
    '\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >"$probe"
chmod +x "$probe"
"$probe" >/dev/null 2>&1
[ $? -eq 42 ]
