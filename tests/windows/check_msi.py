#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks Kestor's MSI: its tables (read with msiinfo), then a quiet install under wine in
a prefix of its own, the installed kestor.exe ending with the runtime-missing message and
status 101 (wine has no WebView2 runtime, and the installer brings none), and a quiet
uninstall that leaves neither the program's folder, its shortcut nor its uninstall entry.

Usage: check_msi.py MSI VERSION WINE_RUN PREFIX
"""

import getpass
import os
import shutil
import subprocess
import sys

UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def table(msi, name):
    """The rows of one table as dicts, from msiinfo's export (tab-separated, three header
    lines: column names, types, table name and keys)."""
    out = subprocess.run(["msiinfo", "export", msi, name], capture_output=True, text=True,
                         check=True).stdout
    lines = out.split("\r\n") if "\r\n" in out else out.split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    msi, version, wine_run, prefix = sys.argv[1:5]

    # The tables: per machine, 64-bit, under Program Files, a Start-menu shortcut with the
    # icon, and the icon in Programs and Features.
    summary = subprocess.run(["msiinfo", "suminfo", msi], capture_output=True, text=True,
                             check=True).stdout
    check("Template: x64;1033" in summary, f"the package is not for x64:\n{summary}")
    props = {r["Property"]: r["Value"] for r in table(msi, "Property")}
    for key, value in {"ProductName": "Kestor", "ProductVersion": version, "ALLUSERS": "1",
                       "Manufacturer": "Kestor", "ARPPRODUCTICON": "kestor.ico"}.items():
        check(props.get(key) == value, f"Property {key} is {props.get(key)!r}, not {value!r}")
    product_code = props.get("ProductCode", "")
    check(product_code.startswith("{"), f"no product code: {product_code!r}")
    dirs = {r["Directory"]: r for r in table(msi, "Directory")}
    check(dirs.get("INSTALLDIR", {}).get("Directory_Parent") == "ProgramFiles64Folder"
          and dirs["INSTALLDIR"]["DefaultDir"].endswith("Kestor"),
          f"INSTALLDIR is not Program Files\\Kestor: {dirs.get('INSTALLDIR')}")
    files = sorted(r["FileName"].split("|")[-1] for r in table(msi, "File"))
    check(files == ["WebView2Loader.dll", "kestor.exe"], f"the package holds {files}")
    shortcuts = table(msi, "Shortcut")
    check(len(shortcuts) == 1 and shortcuts[0]["Directory_"] == "ProgramMenuFolder"
          and shortcuts[0]["Target"] == "[INSTALLDIR]kestor.exe"
          and shortcuts[0]["Icon_"] == "kestor.ico",
          f"the Start-menu shortcut is {shortcuts}")
    check([r["Name"] for r in table(msi, "Icon")] == ["kestor.ico"], "the icon is missing")
    components = table(msi, "Component")
    check(all(int(c["Attributes"]) & 256 for c in components),
          f"a component is not 64-bit: {components}")

    # Install, run, uninstall, in a wine prefix of this test's own.
    shutil.rmtree(prefix, ignore_errors=True)

    def wine(*args, timeout=300):
        return subprocess.run([wine_run, prefix, *args], capture_output=True, text=True,
                              timeout=timeout, errors="replace")

    def uninstall_entry():
        return wine("reg", "query", f"{UNINSTALL_KEY}\\{product_code}")

    folder = os.path.join(prefix, "drive_c", "Program Files", "Kestor")
    # Windows puts a per-machine shortcut in the common Start menu; wine's installer takes
    # ProgramMenuFolder from the user's even then, so either place counts here (the tables
    # above say per machine).
    shortcuts_at = [
        os.path.join(prefix, "drive_c", base, "Microsoft", "Windows", "Start Menu", "Programs",
                     "Kestor.lnk")
        for base in ("ProgramData", os.path.join("users", getpass.getuser(), "AppData", "Roaming"))
    ]
    run = wine("msiexec", "/i", windows_path(msi), "/qn")
    check(run.returncode == 0, f"msiexec /i ended with {run.returncode}\n{run.stderr}")
    for name in ("kestor.exe", "WebView2Loader.dll"):
        check(os.path.isfile(os.path.join(folder, name)), f"{name} is not in {folder}")
    check(any(os.path.isfile(p) for p in shortcuts_at), f"no Start-menu shortcut at {shortcuts_at}")
    entry = uninstall_entry()
    check(entry.returncode == 0 and "DisplayName" in entry.stdout and "Kestor" in entry.stdout,
          f"no uninstall entry for {product_code}:\n{entry.stdout}{entry.stderr}")

    started = wine(r"C:\Program Files\Kestor\kestor.exe")
    check(started.returncode == 101,
          f"the installed kestor.exe ended with {started.returncode}, not 101\n{started.stderr}")
    check("Could not find the WebView2 Runtime." in started.stderr,
          f"the installed kestor.exe did not report the missing runtime:\n{started.stderr}")

    run = wine("msiexec", "/x", product_code, "/qn")
    check(run.returncode == 0, f"msiexec /x ended with {run.returncode}\n{run.stderr}")
    check(not os.path.exists(folder), f"{folder} is left after uninstalling")
    for shortcut in shortcuts_at:
        check(not os.path.exists(shortcut), f"{shortcut} is left after uninstalling")
    check(uninstall_entry().returncode != 0, f"the uninstall entry {product_code} is left")
    # This prefix's wine server would otherwise linger for a while.
    subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix), check=False)
    print("msi: tables good; installed, ran (status 101), uninstalled; nothing left")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print(f"FAIL {e}", file=sys.stderr)
        sys.exit(1)
