#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up benchmark: alternating starts of the bare WebKitGTK window and of
# Kestor on the same page, in a private network namespace under Xvfb. Reports
# the median time from process start to the page's load event, the median
# peak RSS (VmHWM) of each program's own process, and the ratios kestor/bare.
#
#   bench/run_startup.sh KESTOR|- [URL] [--runs N] [--bare PATH] [--json FILE]
#
# KESTOR is e.g. build/bench/app/kestor (then bare_webview is taken from
# build/bench/bench/), or - for the bare window alone (pass --bare or set
# BARE_WEBVIEW). URL defaults to https://panel.kestor.test/panel, the address
# the bench preset builds Kestor to load. Needs root (or unprivileged user
# namespaces) for the namespaces and bind mounts.
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/harness.py" startup "$@"
