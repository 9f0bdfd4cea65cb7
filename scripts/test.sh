#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is needed, builds the test build and runs every test: unit
# tests, end-to-end tests in a real window, a format check and a short
# fuzzing run of the command bridge.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh

echo "== format check"
git ls-files '*.cpp' '*.hpp' '*.c' | grep -v '^manifest/default_icon_data.inc$' |
  xargs clang-format --dry-run --Werror

echo "== build (dev); warnings are errors"
cmake --preset dev -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build --preset dev

echo "== build (release): the shipped program, warnings are errors"
cmake --preset release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build --preset release

echo "== tests"
ctest --preset dev

echo "== fuzz (short run; clang + libFuzzer)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target bridge_fuzz
mkdir -p build/fuzz/corpus
build/fuzz/tests/fuzz/bridge_fuzz -max_total_time="${KESTOR_FUZZ_SECONDS:-60}" -print_final_stats=1 \
  build/fuzz/corpus tests/fuzz/seeds 2>&1 | tail -n 12
