#!/usr/bin/env bash
# Runs a Windows program under Wine. Used as CMake's cross-compiling emulator and by `make run`.
#
# The loader follows the program and the machine: where 32-bit code runs, Wine's own launcher
# (32-bit programs run in a 64-bit prefix as on 64-bit Windows); where it cannot, Wine's 64-bit
# loader alone, and a 32-bit program is refused with a clear line instead of a loader crash.
# Each kind keeps its own prefix, created by the loader that uses it: TARNWICK_WINEPREFIX (or the
# user's default) where 32-bit code runs, the same path with "-win64" where it does not.
# Without a display the program runs in Xvfb.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=${1:?usage: wine-run.sh PROGRAM [ARGUMENTS...]}
base_prefix=${TARNWICK_WINEPREFIX:-$HOME/.local/share/tarnwick/wineprefix}

# Machine field of the PE header: 014c for x86, 8664 for x86-64.
pe_machine() {
    local offset
    offset=$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ') || return 1
    [ -n "$offset" ] || return 1
    od -An -t x2 -j $((offset + 4)) -N 2 "$1" 2>/dev/null | tr -d ' '
}

machine=""
if [ -f "$program" ]; then
    machine=$(pe_machine "$program" || true)
fi

if bash "$here/can-run-32bit.sh"; then
    export WINEPREFIX=$base_prefix
    loader=(wine)
else
    if [ "$machine" = 014c ]; then
        echo "Error: $program is a 32-bit program and this machine cannot run 32-bit code; use the 64-bit build" >&2
        exit 126
    fi
    export WINEPREFIX=$base_prefix-win64
    export WINELOADER=/usr/lib/wine/wine64
    export WINESERVER=/usr/lib/wine/wineserver64
    loader=("$WINELOADER")
fi
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

if [ ! -f "$WINEPREFIX/.tarnwick-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.tarnwick-ready" ]; then
            "${loader[@]}" wineboot -i >/dev/null 2>&1
            if [ "${TARNWICK_WINE_UNMANAGED:-0}" = 1 ]; then
                # Without a window manager (Xvfb) Wine waits about a second for every managed window
                # it hides; test windows need no window manager.
                "${loader[@]}" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
            fi
            "${WINESERVER:-wineserver}" -w
            touch "$WINEPREFIX/.tarnwick-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

# Test runs: Wine now and then fails to start a program when many start at once in a new prefix
# ("ShellExecuteEx failed"); the program never ran, so that start is tried once more.
if [ "${TARNWICK_WINE_UNMANAGED:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
    errors=$(mktemp)
    for attempt in 1 2; do
        status=0
        "${loader[@]}" "$@" 2>"$errors" || status=$?
        cat "$errors" >&2
        if [ "$status" -ne 0 ] && [ "$attempt" = 1 ] && grep -q "ShellExecuteEx failed" "$errors"; then
            echo "wine-run.sh: $program did not start; trying once more" >&2
            sleep 2
            continue
        fi
        break
    done
    rm -f "$errors"
    exit "$status"
fi

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "${loader[@]}" "$@"
fi
exec "${loader[@]}" "$@"
