#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Page-to-native round-trip benchmark: the bench page times 2,000 sequential
# calls (median, p99, mean) and 2,000 calls issued at once (total) over
# Kestor's bridge (greet) and over the bare WebKitGTK window's two echo
# channels (script message with reply, custom-scheme fetch), all in the same
# run, and the script prints them with the ratios kestor/faster bare echo.
#
#   bench/run_roundtrip.sh KESTOR|- [URL] [--runs N] [--bare PATH] [--json FILE]
#
# Arguments as for run_startup.sh.
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/harness.py" roundtrip "$@"
