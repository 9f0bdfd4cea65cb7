#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs one end-to-end case, or lists them all.

Usage, inside tests/e2e/sandbox.sh:
    run.py --kestor PATH CASE
    run.py --list
The cases are those the files of cases below register; CMake asks for the list at configure
time and makes one CTest entry, e2e.<case>, for each.
"""

import argparse
import importlib
import sys

from harness import run_case

# Each file registers its cases under their full names (a prefix such as "bridge." is the
# file's own).
CASE_FILES = (
    "cases",
    "bridge_cases",
    "opener_cases",
    "window_cases",
    "event_cases",
    "resource_cases",
    "family_cases",
    "navigation_cases",
    "new_window_cases",
    "recovery_cases",
    "trust_cases",
    "sign_in_cases",
    "download_cases",
    "notification_cases",
    "package_cases",
    "keys_cases",
    "profile_cases",
)


def all_cases():
    cases = {}
    for name in CASE_FILES:
        for case, body in importlib.import_module(name).CASES.items():
            if case in cases:
                raise SystemExit(f"the case {case} is registered twice ({name})")
            cases[case] = body
    return cases


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kestor", help="the program under test")
    parser.add_argument("--list", action="store_true", help="print every case's name")
    parser.add_argument("case", nargs="?")
    options = parser.parse_args()
    cases = all_cases()
    if options.list:
        print("\n".join(cases))
        return 0
    if not options.kestor or options.case not in cases:
        parser.error(f"give --kestor and one of the cases: {' '.join(sorted(cases))}")
    return run_case(options.kestor, options.case, cases[options.case])


if __name__ == "__main__":
    sys.exit(main())
