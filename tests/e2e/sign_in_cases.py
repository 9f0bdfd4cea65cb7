# SPDX-License-Identifier: MIT
"""End-to-end cases for a panel behind HTTP authentication.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.

The desktop keyring is a gnome-keyring daemon on the sandbox's private session bus, with a
login keyring made and unlocked for the case.
"""

import base64
import re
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


REALMS = 10


def credentials_for(realm):
    return f"user-{realm}", f"pw-{realm}"


@case("several_realms")
def several_realms(s):
    """Ten requests of a panel page, each asking at once to sign in to a realm of its own: one
    dialog at a time, and what is typed into each goes with the request for the realm it
    names."""
    s.server.panel_page = "signin/realms.html"
    run = s.launch()
    main = s.main_window(run)
    answered, previous = [], None
    for _ in range(REALMS):
        window = poll(lambda: [w for w in s.screen.windows(pid=run.pid, title=TITLE)
                               if previous is None or w.id != previous.id] or None,
                      30, "the next sign-in dialog")[0]
        if not answered:
            time.sleep(1)  # every request has had time to come in
        dialogs = s.screen.windows(pid=run.pid, title=TITLE)
        check(len(dialogs) == 1, f"{len(dialogs)} sign-in dialogs at once")

        def shown_realm():
            for node in native_nodes(run.pid):
                found = re.search(r"sign in to \u201c(Realm \d+)\u201d", node["text"] or "")
                if found and found.group(1) not in answered and node["showing"]:
                    return found.group(1)
            return None

        realm = poll(shown_realm, 15, "the realm the dialog names")
        answered.append(realm)
        answer(s, window, *credentials_for(realm), remember=False)
        previous = window

    results = s.server.wait_reports("realms", timeout=30)[0]
    check(sorted(answered) == sorted(f"Realm {n}" for n in range(REALMS)),
          f"the dialogs named {answered}")
    for result in results:
        user = credentials_for(f"Realm {result['n']}")[0]
        check(result["status"] == 200 and result["text"] == user,
              f"the page's request for Realm {result['n']} got {result}")
    # On the server: each realm's request carried the credentials typed for that realm, and
    # nobody else's.
    for n in range(REALMS):
        sent = {base64.b64decode(r["headers"]["authorization"][len("Basic "):]).decode()
                for r in s.server.requests_to("panel.kestor.test")
                if r["path"] == f"/realm/{n}" and "authorization" in r["headers"]}
        user, password = credentials_for(f"Realm {n}")
        check(sent == {f"{user}:{password}"}, f"the request for Realm {n} carried {sent}")
    check(s.close_and_wait(run, main) == 0, "kestor did not end with 0")


@case("dialog_goes_with_its_page")
def dialog_goes_with_its_page(s):
    """A page asks to sign in to two realms and goes to another page before anyone answers:
    the dialog that is up closes, and the other request's dialog never comes."""
    s.server.panel_page = "signin/leaves.html"
    run = s.launch()
    main = s.main_window(run)
    first = s.screen.wait_window(timeout=30, pid=run.pid, title=TITLE)
    s.server.wait_reports("loaded", timeout=30)
    poll(lambda: not s.screen.windows(pid=run.pid, title=TITLE), 15, "the dialog to close")
    time.sleep(2)
    check(not s.screen.windows(pid=run.pid, title=TITLE),
          f"a sign-in dialog after the page went (the first was {first.id:#x})")
    sent = [r for r in s.server.requests_to("panel.kestor.test")
            if r["path"].startswith("/realm/") and "authorization" in r["headers"]]
    check(not sent, f"credentials went out: {sent}")
    check(s.close_and_wait(run, main) == 0, "kestor did not end with 0")
