#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is needed, builds the test build and runs every test: unit
# tests, end-to-end tests in a real window, a format check, a short
# fuzzing run of the command bridge and the Windows cross build with its
# tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh

echo "== format check"
git ls-files '*.cpp' '*.hpp' '*.c' | grep -v '^manifest/default_icon_data.inc$' |
  xargs clang-format --dry-run --Werror

echo "== build (dev); warnings are errors"
cmake --preset dev -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build --preset dev

# The shipped configuration, built once: the release build pointed at the test panel
# (preset package-test) proves it builds warning-free and becomes the Debian package that
# the package test installs and runs.
echo "== build (release, pointed at the test panel): the shipped program, warnings are errors"
cmake --preset package-test -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build --preset package-test

# The Windows part (mingw-w64 cross build, tests under wine) runs beside the
# Linux tests and prints its log when it is done. Its build runs at the lowest
# priority on both cores: it takes what the Linux build and tests leave idle,
# and all of the machine once they are done.
windows_pid=
windows_log=build/windows-test.log
if command -v dotnet >/dev/null; then
  echo "== Windows cross build and tests (in the background, log: $windows_log)"
  mkdir -p build
  (
    set -euo pipefail
    bash scripts/restore-webview2.sh build/windows-test
    cmake --preset windows-test -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
    nice -n 19 cmake --build --preset windows-test -- -j2
    ctest --preset windows-test
    # The zip of the program and the loader (the MSI is built and tested above).
    rm -rf build/windows-test/package
    cpack --config build/windows-test/CPackConfig.cmake -B build/windows-test/package >/dev/null
    python3 -c 'import sys, zipfile
names = sorted(zipfile.ZipFile(sys.argv[1]).namelist())
assert names == ["WebView2Loader.dll", "kestor.exe"], f"the zip holds {names}"
print("zip:", sys.argv[1], names)' build/windows-test/package/kestor-*-windows-x64.zip
  ) >"$windows_log" 2>&1 &
  windows_pid=$!
else
  echo "== Windows part skipped: dotnet is not installed (it restores the WebView2 SDK)"
fi

echo "== tests"
ctest --preset dev

echo "== Debian package: install, run the installed program, purge"
bash scripts/test-package.sh

echo "== fuzz (short run; clang + libFuzzer)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target bridge_fuzz
mkdir -p build/fuzz/corpus
build/fuzz/tests/fuzz/bridge_fuzz -max_total_time="${KESTOR_FUZZ_SECONDS:-60}" -print_final_stats=1 \
  build/fuzz/corpus tests/fuzz/seeds 2>&1 | tail -n 12

if [[ -n $windows_pid ]]; then
  echo "== Windows cross build and tests (mingw-w64; tests under wine)"
  windows_status=0
  wait "$windows_pid" || windows_status=$?
  cat "$windows_log"
  exit "$windows_status"
fi
