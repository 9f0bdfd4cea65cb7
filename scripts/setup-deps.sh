#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs everything Kestor needs to build, run and test on Debian 12.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang clang-format
  # fuzzing: the sanitizer and libFuzzer runtimes of clang
  libclang-rt-14-dev
  # engine and toolkit
  libgtk-3-dev libwebkit2gtk-4.1-dev libgdk-pixbuf-2.0-dev
  # JSON and URL
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # manifest test: decoding the icon files
  libpng-dev
  # unit tests of the page-side bridge script
  nodejs
  # end-to-end tests: display, input, session bus, throwaway CA, screenshots
  xvfb xauth xdotool x11-utils dbus dbus-x11 openssl imagemagick iproute2 util-linux
  python3 python3-gi python3-dbus gir1.2-glib-2.0 procps
  # end-to-end tests: window properties, the accessibility tree of dialogs, the trusted CA bundle
  python3-xlib at-spi2-core gir1.2-atspi-2.0 ca-certificates
  # end-to-end tests: the desktop keyring (Secret Service) that remembers a sign-in
  gnome-keyring
  # end-to-end tests: the text of a page printed to a PDF file
  poppler-utils
  # the Windows cross build: mingw-w64 with POSIX threads, GoogleTest's
  # sources, wine to run its tests, pefile to read the program's resources
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev googletest wine wine64 python3-pefile
  # packages: the Debian package's dependencies (dpkg-shlibdeps), the validators of the
  # desktop entry and AppStream metadata, the MSI builder and its table reader
  dpkg-dev desktop-file-utils appstream wixl msitools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
