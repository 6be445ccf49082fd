#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's 64-bit prefix (32-bit programs run in it as
# on 64-bit Windows). The prefix is created on first use; without a display the program runs in
# Xvfb. Used as CMake's cross-compiling emulator and by `make run`.
set -euo pipefail

export WINEPREFIX=${TARNWICK_WINEPREFIX:-$HOME/.local/share/tarnwick/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

if [ ! -f "$WINEPREFIX/.tarnwick-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.tarnwick-ready" ]; then
            wineboot -i >/dev/null 2>&1
            if [ "${TARNWICK_WINE_UNMANAGED:-0}" = 1 ]; then
                # Without a window manager (Xvfb) Wine waits about a second for every managed window
                # it hides; test windows need no window manager.
                wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
            fi
            wineserver -w
            touch "$WINEPREFIX/.tarnwick-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@"
fi
exec wine "$@"
