# SPDX-License-Identifier: MIT
"""End-to-end case for Kestor as a desktop program: the window the desktop matches to the
desktop entry. CI also runs it against the program the Debian package installs
(scripts/test-package.sh), where the engine module comes from the private library folder.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.
"""

import configparser
import os

from harness import case_registry, check
from panel_server import PANEL_HOST

CASES, case = case_registry("package.")

PANEL_URL = f"https://{PANEL_HOST}/panel"
ENTRY = "com.kestor.webapp.desktop"
SOURCE_ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                            ENTRY)


def desktop_entry(program):
    """The installed entry beside an installed program (<prefix>/share/applications), else
    the one in the source tree."""
    prefix = os.path.dirname(os.path.dirname(os.path.realpath(program)))
    installed = os.path.join(prefix, "share", "applications", ENTRY)
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(installed if os.path.exists(installed) else SOURCE_ENTRY, encoding="utf-8")
    return parser["Desktop Entry"], prefix if os.path.exists(installed) else None


@case("desktop_window")
def desktop_window(s):
    entry, installed_prefix = desktop_entry(s.kestor_path)
    s.server.panel_page = "greet.html"
    run = s.launch()
    window = s.main_window(run)
    loaded = s.server.wait_reports("loaded")[-1]
    check(loaded["href"] == PANEL_URL, f"the window shows {loaded['href']}, not {PANEL_URL}")
    greeted = s.server.wait_reports("greeted")[-1]
    check(greeted.get("result") == "Hello, e2e! You've been greeted from C++!",
          f"greet answered {greeted}")

    # The desktop finds the entry by the window's class; the entry names the icon.
    wm_class = window.xwin.get_wm_class()
    app_id = ENTRY.removesuffix(".desktop")
    check(wm_class == (app_id, app_id), f"WM_CLASS is {wm_class}, not ({app_id}, {app_id})")
    check(entry.get("StartupWMClass") == app_id and entry.get("Icon") == app_id,
          f"the entry's StartupWMClass and Icon are {entry.get('StartupWMClass')!r} and "
          f"{entry.get('Icon')!r}, not {app_id!r}")
    if installed_prefix:
        icon = os.path.join(installed_prefix, "share", "icons", "hicolor", "32x32", "apps",
                            f"{app_id}.png")
        check(os.path.exists(icon), f"the entry's icon {icon} is not installed")

    status = s.close_and_wait(run, window)
    check(status == 0, f"closing the window ended kestor with {status}, not 0\n{run.stderr()}")
