#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks what kestor.exe carries, read from the built file:

  check_resources.py <kestor.exe> <kestor.exe.manifest> <version>

- a 64-bit GUI-subsystem program that needs no DLL of the toolchain and takes
  Microsoft's WebView2 loader from its own folder;
- icon group 32512: six 32-bit, one-plane images in the order 32, 16, 24, 48,
  64 and 256 pixels (256 written as 0), icons 1 to 6, each an 8-bit RGBA PNG
  of its size;
- version block 1: fixed part and the string table "000004b0" with the
  package information, translation 0x0000/0x04B0;
- manifest 1: the manifest file byte for byte;
- every resource under language 1033.
Prints one line per check and exits non-zero when any fails.
"""
import os
import struct
import sys

import xml.etree.ElementTree as ElementTree

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_EN_US = 1033
ICON_SIZES = [32, 16, 24, 48, 64, 256]
TOOLCHAIN_DLLS = {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"}

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


def resources(pe):
    """{(type, id): [(language, bytes)]} of the resource tree."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            for language in entry.directory.entries:
                data = language.data.struct
                raw = pe.get_data(data.OffsetToData, data.Size)
                key = (kind.id, entry.id if entry.id is not None else str(entry.name))
                found.setdefault(key, []).append((language.id, raw))
    return found


def png_header(data):
    """(width, height, bit depth, colour type) of a PNG, or None."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    return width, height, depth, colour


def check_icons(found):
    group = found.get((RT_GROUP_ICON, 32512))
    check(group is not None and len(group) == 1, "one icon group 32512")
    if not group:
        return
    data = group[0][1]
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    check((reserved, kind, count) == (0, 1, 6), "icon group: an icon directory of six images")
    for index in range(count):
        width, height, colours, _, planes, bits, size, icon_id = struct.unpack(
            "<BBBBHHIH", data[6 + 14 * index:20 + 14 * index])
        expected = ICON_SIZES[index] if index < len(ICON_SIZES) else None
        written = 0 if expected == 256 else expected
        check((width, height, colours, planes, bits) == (written, written, 0, 1, 32),
              f"icon group entry {index + 1}: {expected} pixels, 32 bits, one plane "
              f"(found {width}x{height}, {bits} bits, {planes} planes)")
        check(icon_id == index + 1, f"icon group entry {index + 1} names icon {index + 1}")
        icon = found.get((RT_ICON, icon_id))
        check(icon is not None and len(icon) == 1, f"icon {icon_id} exists")
        if not icon:
            continue
        image = icon[0][1]
        check(len(image) == size, f"icon {icon_id}: the group gives its size ({size} bytes)")
        check(png_header(image) == (expected, expected, 8, 6),
              f"icon {icon_id}: an 8-bit RGBA PNG of {expected} by {expected}")


def string_table(pe):
    tables = {}
    translations = []
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    tables[table.LangID.decode()] = {
                        k.decode(): v.decode() for k, v in table.entries.items()}
            elif entry.Key == b"VarFileInfo":
                for var in entry.Var:
                    for value in var.entry.values():
                        text = value.decode() if isinstance(value, bytes) else value
                        language, code_page = (int(part, 16) for part in text.split())
                        translations.append((language, code_page))
    return tables, translations


def check_version(pe, found, version):
    check(list(found.get((RT_VERSION, 1), [])) != [] and len(found[(RT_VERSION, 1)]) == 1,
          "one version block 1")
    fixed = pe.VS_FIXEDFILEINFO[0]
    parts = [int(p) for p in version.split(".")] + [0]
    packed = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
    check((fixed.FileVersionMS, fixed.FileVersionLS) == packed, f"file version {version}.0")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == packed, f"product version {version}.0")
    check(fixed.FileFlagsMask == 0x3F and fixed.FileFlags == 0, "flags mask 0x3F, no flags")
    check(fixed.FileOS == 0x40004, "operating system 0x40004")
    check(fixed.FileType == 1, "file type 1 (application)")
    tables, translations = string_table(pe)
    expected = {
        "CompanyName": "kestor",
        "FileDescription": "Kestor",
        "FileVersion": version,
        "ProductName": "Kestor",
        "ProductVersion": version,
    }
    check(list(tables) == ["000004b0"], f"one string table 000004b0 (found {list(tables)})")
    check(tables.get("000004b0") == expected, f"strings {expected} (found {tables.get('000004b0')})")
    check(translations == [(0x0000, 0x04B0)], f"translation 0x0000/0x04B0 (found {translations})")


def check_manifest(found, manifest_path):
    with open(manifest_path, "rb") as file:
        expected = file.read()
    manifests = [key for key in found if key[0] == RT_MANIFEST]
    check(manifests == [(RT_MANIFEST, 1)], f"one manifest, id 1 (found {manifests})")
    entries = found.get((RT_MANIFEST, 1), [])
    check(len(entries) == 1 and entries[0][1] == expected,
          f"manifest 1 is {os.path.basename(manifest_path)} byte for byte")
    # What it says: one dependency, on Common-Controls 6, and nothing else
    # (no execution level, no DPI awareness).
    ns = "{urn:schemas-microsoft-com:asm.v1}"
    root = ElementTree.fromstring(expected)
    elements = [element.tag for element in root.iter()]
    check(elements == [ns + "assembly", ns + "dependency", ns + "dependentAssembly",
                       ns + "assemblyIdentity"],
          f"the manifest holds one dependent assembly and nothing else (found {elements})")
    identity = root.find(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
    check(identity is not None and identity.attrib == {
        "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
        "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"},
          "the dependency is Common-Controls 6.0.0.0, any processor and language")


def main():
    exe, manifest_path, version = sys.argv[1:4]
    pe = pefile.PE(exe)
    check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], "x86-64")
    check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
          "GUI subsystem")
    imports = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
    check(not imports & TOOLCHAIN_DLLS, f"no DLL of the toolchain (imports {sorted(imports)})")
    check("webview2loader.dll" in imports, "imports WebView2Loader.dll")
    check(os.path.isfile(os.path.join(os.path.dirname(exe), "WebView2Loader.dll")),
          "WebView2Loader.dll is beside the program")

    found = resources(pe)
    languages = {language for entries in found.values() for language, _ in entries}
    check(languages == {LANG_EN_US}, f"every resource under language 1033 (found {languages})")
    check_icons(found)
    check_version(pe, found, version)
    check_manifest(found, manifest_path)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
