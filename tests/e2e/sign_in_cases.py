# SPDX-License-Identifier: MIT
"""End-to-end cases for a panel behind HTTP authentication.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.

The desktop keyring is a gnome-keyring daemon on the sandbox's private session bus, with a
login keyring made and unlocked for the case.
"""

import subprocess
import time

from harness import case_registry, check, poll
from recovery_cases import native_nodes

CASES, case = case_registry("signin.")
USER, PASSWORD = "ada", "correct horse"
TITLE = "Sign in"
REFUSED_NOTE = "The user name or password was not accepted. Try again."


def start_keyring():
    subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets", "--daemonize"],
                   input=b"kestor-e2e", check=True, capture_output=True)


def sign_in_dialog(s, run):
    window = s.screen.wait_window(timeout=30, pid=run.pid, title=TITLE)
    texts = poll(lambda: [n["text"] for n in native_nodes(run.pid)
                          if n["role"] == "label" and n["text"]] or None, 15, "the dialog's texts")
    return window, texts


def answer(s, window, user, password, remember):
    """Types into the dialog as a user does: the user name, Tab, the password, Return."""
    s.screen.xdotool("windowfocus", "--sync", window.id)
    s.screen.xdotool("key", "--clearmodifiers", "ctrl+a")
    s.screen.xdotool("type", "--delay", "20", user)
    s.screen.xdotool("key", "Tab")
    s.screen.xdotool("key", "--clearmodifiers", "ctrl+a")
    s.screen.xdotool("type", "--delay", "20", password)
    if remember:
        s.screen.xdotool("key", "Tab", "space", "shift+Tab")
    s.screen.xdotool("key", "Return")


@case("remembered_password")
def remembered_password(s):
    """A wrong password asks again with a note; the right one, remembered, loads the panel,
    and the next start signs in from the keyring without asking."""
    start_keyring()
    s.server.basic_auth = (USER, PASSWORD)
    run = s.launch()
    main = s.main_window(run)
    window, texts = sign_in_dialog(s, run)
    check(any("asks you to sign in" in t for t in texts), f"the dialog says {texts}")
    check(REFUSED_NOTE not in texts, "the first question carries the note")

    answer(s, window, USER, "wrong", remember=True)
    poll(lambda: any(REFUSED_NOTE == n["text"] for n in native_nodes(run.pid)), 20,
         "the question again, with its note")
    check(not s.server.reports, "the panel loaded with a wrong password")
    window = s.screen.wait_window(timeout=10, pid=run.pid, title=TITLE)
    answer(s, window, USER, PASSWORD, remember=True)
    s.server.wait_reports("loaded", timeout=30)
    check(s.close_and_wait(run, main) == 0, "kestor did not end with 0")

    before = len(s.server.reports)
    run = s.launch()
    main = s.main_window(run)
    s.server.wait_for(lambda: len(s.server.reports) > before, 30, "the panel after a restart")
    check(not s.screen.windows(pid=run.pid, title=TITLE), "the restart asked to sign in")
    check(s.close_and_wait(run, main) == 0, "kestor did not end with 0")
