# SPDX-License-Identifier: MIT
"""End-to-end cases for a window's question dialogs on Windows, under wine on a real display.

Usage, inside tests/e2e/sandbox.sh:
    question_dialog_cases.py --show question_dialog_show.exe --probe window_probe.exe
                             --prefix WINEPREFIX --shots FOLDER CASE

question_dialog_show.exe (a Windows program of this build) shows the certificate question or
the sign-in dialog in front of a window and writes the answer on standard error;
window_probe.exe reads the dialog's windows and texts back, and the dialog is answered with
real input (xdotool). The wine prefix is the one of the runtime-missing dialog's cases
(dialog_cases.py), made at its first use.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import dialog_cases  # noqa: E402
from dialog_cases import centre, make_prefix, screenshot, wine_env  # noqa: E402
from harness import SCREEN_SIZE, Kestor, case_registry, check, run_case  # noqa: E402

# The fingerprint as the dialog shows it: broken after 16 pairs, since a task dialog cuts a
# long word rather than wrapping it.
FINGERPRINT = ("CA:71:9D:13:A5:4E:05:79:53:6B:C5:24:DF:31:14:34:\n"
               "6D:00:65:91:DF:D8:5B:59:06:0F:E2:2E:E5:EA:C1:7D")
TRUST_TITLE = "Untrusted certificate"
TRUST_CONTENT = (
    "The panel's server panel.kestor.test presented a certificate that this system does not "
    "trust. Trust it only if you know it is the panel's own certificate: compare its fingerprint "
    "with the one the panel's administrator gave you.\n"
    "\nHost: panel.kestor.test"
    "\nSubject: CN=panel.kestor.test"
    "\nIssuer: CN=Kestor Test CA"
    "\nValid from: 2026-12-15 22:37:13 UTC"
    "\nValid until: 2036-12-12 22:37:13 UTC"
    f"\nSHA-256 fingerprint: {FINGERPRINT}")
SIGN_IN_TEXT = "The panel at panel.kestor.test asks you to sign in to \u201cKestor & Co\u201d."
NOTE = "The user name or password was not accepted. Try again."

CASES, case = case_registry()
options = None


def show(s, which):
    """Starts question_dialog_show.exe with `which` dialog and waits for it; returns the run
    and the dialog's windows (the dialog first, then its child windows)."""
    make_prefix(s)
    subprocess.run(["wineserver", "--persistent=60"], env=wine_env(s), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    run = Kestor("wine", [options.show, which], wine_env(s),
                 os.path.join(s.work, f"show-{len(s.runs)}.stderr"))
    s.runs.append(run)
    title = TRUST_TITLE if which.startswith("trust") else "Sign in"
    # The probe may find the dialog while it is still being made: read it until it is shown
    # and two readings agree.
    windows, last = probe(s, run, title), None
    for _ in range(10):
        if windows[0]["visible"] and windows == last:
            break
        time.sleep(0.3)
        windows, last = probe(s, run, title), windows
    check(windows[0]["text"] == title and windows[0]["class"] == "#32770",
          f"the dialog is {windows[0]}, expected a dialog titled {title!r}")
    return run, windows


def probe(s, run, title):
    out, err = os.path.join(s.work, "probe.out"), os.path.join(s.work, "probe.err")
    with open(out, "w") as out_file, open(err, "w") as err_file:
        status = subprocess.run(["wine", options.probe, title, "90"], env=wine_env(s),
                                stdout=out_file, stderr=err_file, timeout=150).returncode
    with open(out) as out_file, open(err) as err_file:
        lines, errors = out_file.read().splitlines(), err_file.read().strip()
    check(status == 0 and run.running(),
          f"no dialog titled {title!r} (probe: {errors!r}, exit {run.proc.poll()})")
    return [json.loads(line) for line in lines if line.strip()]


def answer(run):
    """The answer the dialog gave, once the program has ended."""
    status = run.wait(60)
    check(status == 0, f"question_dialog_show.exe ended with {status}:\n{run.stderr()}")
    lines = [line for line in run.stderr().splitlines() if line.startswith("answer: ")]
    check(len(lines) == 1, f"expected one answer, standard error is:\n{run.stderr()}")
    return json.loads(lines[0][len("answer: "):])


def visible(windows, class_name):
    return [w for w in windows[1:] if w["class"] == class_name and w["visible"]]


def focus(s, title):
    """Focus to the dialog (no window manager gives it)."""
    s.screen.xdotool("search", "--sync", "--name", f"^{title}$", "windowfocus", "--sync", "%1")


def check_trust_dialog(windows):
    texts = [w["text"] for w in windows[1:] if w["visible"]]
    check(TRUST_CONTENT in texts, f"the dialog shows {texts}, expected the text {TRUST_CONTENT!r}")
    buttons = [w["text"] for w in visible(windows, "Button")]
    check(buttons == ["Trust this certificate", "Cancel"],
          f"the dialog's buttons are {buttons}, expected Trust this certificate and Cancel")


@case("windows.trust_question_click")
def trust_click(s):
    run, windows = show(s, "trust")
    check_trust_dialog(windows)
    screenshot(s, "trust_question_dialog")
    trust = [w for w in visible(windows, "Button") if w["text"] == "Trust this certificate"][0]
    x, y = centre(trust)
    s.screen.xdotool("mousemove", "--sync", x, y, "click", 1)
    check(answer(run) == {"accept": True}, f"a click on Trust answered {run.stderr()!r}")


@case("windows.trust_question_keys")
def trust_keys(s):
    # Enter takes the default, which is Cancel; Escape cancels.
    for key in ("Return", "Escape"):
        run, _ = show(s, "trust")
        focus(s, TRUST_TITLE)
        s.screen.xdotool("key", key)
        check(answer(run) == {"accept": False}, f"{key} answered {run.stderr()!r}")


@case("windows.trust_question_hostile")
def trust_hostile(s):
    # The server's names escaped and cut, the long one broken into lines the dialog can show;
    # the dialog on the screen with its buttons, which work.
    run, windows = show(s, "trust-hostile")
    screenshot(s, "trust_question_hostile")
    content = [w["text"] for w in windows[1:] if w["visible"] and w["text"].startswith(
        "The panel's server")]
    check(len(content) == 1, f"the dialog shows {[w['text'][:80] for w in windows]}")
    content = content[0]
    # Each field as its lines, joined again.
    field = {line.split(": ", 1)[0]: line.split(": ", 1)[1] for line in re.split(
        "\n(?=[A-Z][a-zA-Z0-9 -]+: )", content.split("\n\n", 1)[1])}
    # Cut to 256 characters, the last an ellipsis.
    expected = {name: prefix + letter * (255 - len(prefix)) + "\u2026" for name, prefix, letter in (
        ("Subject", "CN=panel.kestor.test, O=Kestor \\u202Eexe.lanep\\u0001\\u0007\\u200B, OU=",
         "W"),
        ("Issuer", "CN=\\u202EAC tseT\\u000D\\u000AO=", "A"))}
    for name, text in expected.items():
        shown = field.get(name, "")
        check(shown.replace("\n", "") == text,
              f"the {name} is shown as {shown!r}, expected {text!r} in lines")
        # Lines a task dialog shows whole: at most 24 wide letters, 38 others.
        for line in shown.split(" ")[-1].split("\n"):
            check(line.count("W") <= 24 and len(line) <= 38,
                  f"the {name}'s line {line!r} is wider than the dialog")
    check(not re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f\u200b-\u200f\u202a-\u202e]", content),
          f"the dialog shows hidden characters: {content!r}")

    # On the screen, and short enough for a 768-pixel one with a taskbar.
    x, y, width, height = windows[0]["rect"]
    check(x >= 0 and y >= 0 and x + width <= SCREEN_SIZE[0] and y + height <= SCREEN_SIZE[1],
          f"the dialog is at {windows[0]['rect']}, off the {SCREEN_SIZE} screen")
    check(height <= 728, f"the dialog is {height} pixels tall")
    buttons = visible(windows, "Button")
    check([b["text"] for b in buttons] == ["Trust this certificate", "Cancel"],
          f"the dialog's buttons are {buttons}")
    for b in buttons:
        bx, by, bw, bh = b["rect"]
        check(bx >= x and by >= y and bx + bw <= x + width and by + bh <= y + height,
              f"the button {b['text']!r} is at {b['rect']}, outside the dialog at "
              f"{windows[0]['rect']}")
    bx, by = centre(buttons[0])
    s.screen.xdotool("mousemove", "--sync", bx, by, "click", 1)
    check(answer(run) == {"accept": True}, f"a click on Trust answered {run.stderr()!r}")


def check_sign_in_dialog(windows, note, user, remember):
    statics = [w["text"] for w in visible(windows, "Static")]
    # The labels' own text: an '&' that is no mnemonic is doubled.
    expected = ([SIGN_IN_TEXT.replace("&", "&&")] + ([NOTE] if note else [])
                + ["&User name", "&Password"])
    check(statics == expected, f"the dialog's texts are {statics}, expected {expected}")
    fields = visible(windows, "Edit")
    check(len(fields) == 2 and fields[0]["text"] == user,
          f"the dialog's fields are {fields}, expected the user name {user!r} and the password")
    buttons = [w["text"] for w in visible(windows, "Button")]
    expected = (["&Remember"] if remember else []) + ["OK", "Cancel"]
    check(buttons == expected, f"the dialog's buttons are {buttons}, expected {expected}")


@case("windows.sign_in_dialog_typed")
def sign_in_typed(s):
    run, windows = show(s, "sign-in")
    check_sign_in_dialog(windows, note=False, user="", remember=True)
    screenshot(s, "sign_in_dialog")
    # The focus starts in the empty user name; Tab to the password, then to Remember.
    focus(s, "Sign in")
    s.screen.xdotool("type", "--delay", "50", "ada")
    s.screen.xdotool("key", "Tab")
    s.screen.xdotool("type", "--delay", "50", "s3cret pw")
    s.screen.xdotool("key", "Tab")
    s.screen.xdotool("type", " ")
    s.screen.xdotool("key", "Return")
    given = answer(run)
    check(given == {"user": "ada", "password": "s3cret pw", "remember": True},
          f"the dialog answered {given}")


@case("windows.sign_in_dialog_again")
def sign_in_again(s):
    # Asked again: the note, the user name filled in, the focus in the password, no Remember.
    run, windows = show(s, "sign-in-again")
    check_sign_in_dialog(windows, note=True, user="ada", remember=False)
    focus(s, "Sign in")
    s.screen.xdotool("type", "--delay", "50", "x")
    s.screen.xdotool("key", "Escape")
    check(answer(run) is None, f"Escape answered {run.stderr()!r}")

    run, _ = show(s, "sign-in-again")
    focus(s, "Sign in")
    s.screen.xdotool("type", "--delay", "50", "new pw")
    s.screen.xdotool("key", "Return")
    given = answer(run)
    check(given == {"user": "ada", "password": "new pw", "remember": False},
          f"the dialog answered {given}")


@case("windows.sign_in_dialog_closed")
def sign_in_closed(s):
    # The window closes the dialog itself (its request is over): no answer, nothing typed.
    run, windows = show(s, "sign-in-closed")
    check_sign_in_dialog(windows, note=False, user="", remember=False)
    check(answer(run) is None, f"the closed dialog answered {run.stderr()!r}")


def main():
    global options
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--show", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    options = parser.parse_args()
    options.prefix = os.path.abspath(options.prefix)
    # The shared steps of dialog_cases.py read its options.
    dialog_cases.options = options
    return run_case(options.show, options.case, CASES[options.case])


if __name__ == "__main__":
    sys.exit(main())
