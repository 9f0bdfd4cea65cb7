#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the source folders depend on each other in one direction only.

Each layer may include headers of its own and of the layers listed before it, never of a
later one; the portable layers include no toolkit, engine or OS header and test no
platform macro. Prints every offending line and exits 1 when there is one.
"""

import pathlib
import re
import sys

# Bottom first. Folders on one line are side by side: neither may include the other.
LAYERS = [
    ["base"],
    ["manifest"],
    ["access"],
    ["shell/bridge"],
    ["shell/engine"],
    ["shell/families"],
    ["shell/platform/posix", "shell/platform/windows"],
    ["shell/gtk", "shell/win32"],
    ["commands"],
    ["app"],
]
PORTABLE = {"base", "manifest", "access", "shell/bridge", "shell/engine", "shell/families",
            "commands", "app"}
SYSTEM_HEADER = re.compile(r"#\s*include\s*<(gtk|gdk|glib|gio|webkit|jsc|windows\.h|wrl|"
                           r"WebView2|shlobj|shellapi|unistd\.h|pthread\.h|dlfcn\.h|sys/)")
PLATFORM_MACRO = re.compile(r"#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__unix__|"
                            r"__APPLE__|_MSC_VER|__MINGW32__)\b")
LOCAL_INCLUDE = re.compile(r'#\s*include\s*"([^"]+)"')


def layer_of(path):
    for rank, group in enumerate(LAYERS):
        for folder in group:
            if path == folder or path.startswith(folder + "/"):
                return rank, folder
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    for file in sorted(root.rglob("*")):
        if file.suffix not in {".cpp", ".hpp", ".h", ".c", ".in"}:
            continue
        relative = file.relative_to(root).as_posix()
        own = layer_of(relative)
        if own is None:
            continue
        rank, folder = own
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            where = f"{relative}:{number}: "
            match = LOCAL_INCLUDE.match(line.strip())
            if match:
                target = layer_of(match.group(1))
                if target is not None:
                    target_rank, target_folder = target
                    if target_rank > rank or (target_rank == rank and target_folder != folder):
                        faults.append(where + f"{folder} includes {match.group(1)} of a later "
                                      f"or side-by-side layer")
            if folder in PORTABLE:
                if SYSTEM_HEADER.match(line.strip()):
                    faults.append(where + f"portable {folder} includes a system header: {line.strip()}")
                if PLATFORM_MACRO.match(line.strip()):
                    faults.append(where + f"portable {folder} tests a platform: {line.strip()}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
