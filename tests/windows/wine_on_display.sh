#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program of the cross build under wine on a virtual display
# of its own (Xvfb), for tests with real windows:
#   wine_on_display.sh <prefix folder> <dpi> <program.exe> [arguments...]
# The build's emulator (cmake/toolchains/wine-run.sh) runs programs without a
# display, where wine makes no top-level windows. This prefix is another
# one, made once, with the system DPI given (96 is 100%); its wine server
# ends with each run, so that no later run meets a display that is gone.
set -eu
prefix=$1
dpi=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset WAYLAND_DISPLAY
mkdir -p "$(dirname "$prefix")"
if [ ! -f "$prefix/.kestor-ready" ]; then
  (
    flock 9
    if [ ! -f "$prefix/.kestor-ready" ]; then
      DISPLAY='' wineboot --init >/dev/null 2>&1 || true
      DISPLAY='' wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
        /d "$dpi" /f >/dev/null 2>&1
      wineserver --wait
      touch "$prefix/.kestor-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec xvfb-run -a -s "-screen 0 3840x2160x24" \
  sh -c 'wine "$@"; status=$?; wineserver --wait; exit $status' wine-on-display "$@"
