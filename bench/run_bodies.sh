#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Large-body benchmark: the bench page calls greet with names from 256 KiB to
# 64 MiB and times, per size, the call and the longest wait of small calls
# made while it is in flight (how long the UI thread was unavailable); the
# script prints one row per size.
#
#   bench/run_bodies.sh KESTOR [URL] [--runs N] [--json FILE]
#
# Arguments as for run_startup.sh.
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/harness.py" bodies "$@"
