#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package, end to end: packs the package-test build (the release build pointed
# at the test panel), installs it with apt-get, runs one end-to-end case against the
# installed /usr/bin/kestor in the sandbox, purges it and checks that none of its files
# is left. Needs root (apt-get); run it after `cmake --build --preset package-test`.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/package-test
[[ -f $build/CPackConfig.cmake ]] || { echo "build the package-test preset first" >&2; exit 2; }
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
if [[ $(dpkg-query -W -f='${db:Status-Status}' kestor 2>/dev/null || true) == installed ]]; then
  echo "test-package: a kestor package is installed already; remove it first" >&2
  exit 2
fi

rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >/dev/null
debs=("$build"/package/kestor_*.deb)
deb=$(readlink -f "${debs[0]}")
echo "package: ${deb##*/}"

# The version is the project's; the dependencies are those dpkg-shlibdeps found in the
# binaries (the engine module brings WebKitGTK, the program GTK).
version=$(sed -n 's/^project(kestor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ $(dpkg-deb -f "$deb" Package) == kestor ]] || { echo "the package is not named kestor" >&2; exit 1; }
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || {
  echo "the package's version $(dpkg-deb -f "$deb" Version) is not $version" >&2; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ |(].*//')
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libc6; do
  grep -qx "$lib" <<<"$names" || { echo "the package does not depend on $lib: $depends" >&2; exit 1; }
done

purge() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq kestor >/dev/null 2>&1 || true; }
trap purge EXIT
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
mapfile -t owned < <(dpkg -L kestor)
[[ -x /usr/bin/kestor && -f /usr/lib/kestor/kestor-webkitgtk.so ]] ||
  { echo "the package did not install /usr/bin/kestor and /usr/lib/kestor/kestor-webkitgtk.so" >&2; exit 1; }

tests/e2e/sandbox.sh /usr/bin/python3 -B "$PWD/tests/e2e/run.py" --kestor /usr/bin/kestor package.desktop_window

DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq kestor >/dev/null
trap - EXIT
left=()
for path in "${owned[@]}"; do
  # Shared folders (/usr/share/applications, ...) stay; the package's own files and its
  # private folder must not.
  if [[ -e $path && ! -d $path ]] || [[ $path == /usr/lib/kestor && -e $path ]]; then left+=("$path"); fi
done
status=$(dpkg-query -W -f='${db:Status-Status}' kestor 2>/dev/null || true)
[[ -z $status || $status == not-installed ]] || left+=("the package itself ($status)")
if ((${#left[@]})); then
  printf 'left behind after the purge: %s\n' "${left[@]}" >&2
  exit 1
fi
echo "package: installed, ran, purged; nothing left behind (${#owned[@]} paths checked)"
