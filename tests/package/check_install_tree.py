#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Installs a build into a scratch prefix and checks what lands there: the program and its
engine module in the private library folder, a desktop entry and AppStream metadata that
their validators accept, and one hicolor icon per size icons/ holds, of the size its folder
names; and neither binary carries a library search path (an RPATH into the build tree).

Usage: check_install_tree.py BUILD_DIR SCRATCH_DIR
"""

import os
import re
import shutil
import struct
import subprocess
import sys

APP_ID = "com.kestor.webapp"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def main():
    build, scratch = sys.argv[1:3]
    shutil.rmtree(scratch, ignore_errors=True)
    prefix = os.path.join(scratch, "usr")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    faults = []

    expected = {
        "bin/kestor",
        "lib/kestor/kestor-webkitgtk.so",
        f"share/applications/{APP_ID}.desktop",
        f"share/metainfo/{APP_ID}.metainfo.xml",
    }
    # Every PNG in icons/ (NxN.png, NxN@2x.png) as the theme's NxN or NxN@2 folder.
    icons = {}
    for name in sorted(os.listdir(os.path.join(SOURCE, "icons"))):
        match = re.fullmatch(r"(\d+)x(\d+)(@2x)?\.png", name)
        if match:
            folder = f"{match[1]}x{match[2]}" + ("@2" if match[3] else "")
            scale = 2 if match[3] else 1
            path = f"share/icons/hicolor/{folder}/apps/{APP_ID}.png"
            icons[path] = (int(match[1]) * scale, int(match[2]) * scale)
    expected |= set(icons)
    installed = {os.path.relpath(os.path.join(d, f), prefix)
                 for d, _, files in os.walk(prefix) for f in files}
    if installed != expected:
        faults.append(f"installed {sorted(installed - expected)} too many, "
                      f"{sorted(expected - installed)} missing")
    for path, size in icons.items():
        full = os.path.join(prefix, path)
        if os.path.exists(full) and png_size(full) != size:
            faults.append(f"{path} is {png_size(full)}, not {size}")

    for command in (["desktop-file-validate", f"share/applications/{APP_ID}.desktop"],
                    ["appstreamcli", "validate", "--no-net", "--pedantic",
                     f"share/metainfo/{APP_ID}.metainfo.xml"]):
        run = subprocess.run(command, cwd=prefix, capture_output=True, text=True)
        if run.returncode != 0 or (command[0] == "desktop-file-validate" and run.stdout.strip()):
            faults.append(f"{' '.join(command)} failed:\n{run.stdout}{run.stderr}")

    module = os.path.join(prefix, "lib/kestor/kestor-webkitgtk.so")
    program = os.path.join(prefix, "bin/kestor")
    for path in (program, module):
        out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
        if re.search(r"\((RPATH|RUNPATH)\)", out):
            faults.append(f"{path} carries a library search path:\n{out}")

    if faults:
        print("\n".join(faults), file=sys.stderr)
        return 1
    print(f"installed and valid: {len(installed)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
