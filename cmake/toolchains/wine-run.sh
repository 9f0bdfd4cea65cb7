#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program of the cross build under wine, headless (unless
# KESTOR_WINE_DISPLAY names an X display) and quiet:
#   wine-run.sh <prefix folder> <program.exe> [arguments...]
# The wine prefix is private to the build folder and made once (the first
# start takes half a minute; a lock keeps parallel tests from making it
# twice). A wine server that outlives each program by a little while keeps
# later starts at a fraction of a second instead of several seconds.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
# A test that needs real windows starts its own X server and names it here.
if [ -n "${KESTOR_WINE_DISPLAY:-}" ]; then export DISPLAY="$KESTOR_WINE_DISPLAY"; fi
mkdir -p "$(dirname "$prefix")"
if [ ! -f "$prefix/.kestor-ready" ]; then
  (
    flock 9
    if [ ! -f "$prefix/.kestor-ready" ]; then
      wineboot --init >/dev/null 2>&1 || true
      wineserver --wait
      touch "$prefix/.kestor-ready"
    fi
  ) 9>"$prefix.lock"
fi
wineserver --persistent=20 >/dev/null 2>&1 || true
exec wine "$@"
