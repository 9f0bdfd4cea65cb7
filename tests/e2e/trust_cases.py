# SPDX-License-Identifier: MIT
"""End-to-end cases for certificates the system does not trust.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.

The sandbox's test panel has a certificate from the sandbox's trusted CA. Here the panel's
server is replaced by one with a self-signed certificate made by the case, so the program
meets a certificate it has to ask about. The dialog is read from the accessibility tree and
answered with real clicks and keys.
"""

import os
import re
import subprocess
import time

from harness import SCREEN_SIZE, Screen, Xvfb, case_registry, check, poll, stop_process
from panel_server import PANEL_HOST, PanelServer
from recovery_cases import click, native_nodes

PANEL_URL = f"https://{PANEL_HOST}/panel"
FIRST_TITLE = "Untrusted certificate"
CHANGED_TITLE = "The panel's certificate has changed"
TRUST = "Trust this certificate"
DATE = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC"

CASES, case = case_registry("trust.")


def self_signed(s, name, host=PANEL_HOST, subject=None):
    """A self-signed certificate for `host`: (certificate path, key path, SHA-256 text). Its
    subject, and so its issuer, is `subject` (UTF-8, in openssl's /type=value form) when
    given."""
    cert, key = os.path.join(s.work, f"{name}.crt"), os.path.join(s.work, f"{name}.key")
    subprocess.run(
        ["openssl", "req", "-x509", "-utf8", "-newkey", "ec", "-pkeyopt",
         "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", subject or f"/CN={host}",
         "-addext", f"subjectAltName=DNS:{host}", "-keyout", key, "-out", cert],
        check=True, capture_output=True)
    out = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"],
                         check=True, capture_output=True, text=True).stdout
    return cert, key, out.strip().split("=", 1)[1]


def serve_panel_with(s, cert, key):
    """The panel's server from now on presents `cert`; what was recorded so far goes."""
    s.server.go_down()
    s.server = PanelServer(cert, key).start()


def trust_file():
    return os.path.join(os.environ["XDG_DATA_HOME"], "com.kestor.webapp", "trusted-certificates")


def dialog(s, run, title, screen=None):
    """Waits for the dialog titled `title` (on `screen`, the session's by default); returns
    (window, texts, {button: extents})."""
    window = (screen or s.screen).wait_window(timeout=30, pid=run.pid, title=title)

    def read():
        nodes = native_nodes(run.pid)
        buttons = {n["name"]: n["extents"] for n in nodes
                   if n["role"] == "push button" and n["name"] and n["showing"]
                   and n["extents"] and n["extents"][2] > 0}
        labels = [(n["text"], n["extents"]) for n in nodes
                  if n["role"] == "label" and n["text"] and n["extents"]]
        return (labels, buttons) if TRUST in buttons else None

    labels, buttons = poll(read, 30, f"the texts of the dialog {title!r}")
    return window, labels, buttons


def details(labels, name):
    """The text shown on the right of the detail label `name`, on its row."""
    keys = [extents for text, extents in labels if text == name]
    check(keys, f"the dialog shows no {name!r}: {[text for text, _ in labels]}")
    x, y = keys[0][0], keys[0][1]
    right = sorted((extents[0], text) for text, extents in labels
                   if abs(extents[1] - y) <= 2 and extents[0] > x)
    check(right, f"nothing is shown beside {name!r}")
    return right[0][1]


def check_certificate_shown(texts, fingerprint):
    check(details(texts, "Host") == PANEL_HOST, f"the dialog names the host {texts}")
    check(details(texts, "Subject") == f"CN={PANEL_HOST}", f"the subject shown: {texts}")
    check(details(texts, "Issuer") == f"CN={PANEL_HOST}", f"the issuer shown: {texts}")
    for name in ("Valid from", "Valid until"):
        check(re.fullmatch(DATE, details(texts, name)), f"{name} shown as {details(texts, name)!r}")
    check(details(texts, "SHA-256 fingerprint") == fingerprint,
          f"the fingerprint shown is {details(texts, 'SHA-256 fingerprint')!r}, not {fingerprint}")


def no_window_titled(s, run, titles, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        shown = [w.title() for w in s.screen.windows(pid=run.pid)]
        check(not set(shown) & set(titles), f"a dialog appeared: {shown}")
        time.sleep(0.1)


@case("self_signed_panel")
def self_signed_panel(s):
    """A self-signed panel: the dialog shows the certificate; Trust loads the panel; the next
    start loads it without asking; a changed certificate is warned about with both
    fingerprints, and Cancel leaves the panel unshown."""
    cert, key, fingerprint = self_signed(s, "first")
    serve_panel_with(s, cert, key)
    run = s.launch()
    main = s.main_window(run)
    window, texts, buttons = dialog(s, run, FIRST_TITLE)
    check(list(buttons) == ["Cancel", TRUST], f"the dialog's buttons are {list(buttons)}")
    check_certificate_shown(texts, fingerprint)
    check(not s.server.reports, "the panel loaded before the user answered")

    click(s, buttons[TRUST])
    report = s.server.wait_reports("loaded", timeout=30)[-1]
    check(report["href"] == PANEL_URL, f"the window shows {report['href']}")
    info = os.stat(trust_file())
    check(info.st_mode & 0o777 == 0o600, f"the trust file has mode {info.st_mode & 0o777:o}")
    with open(trust_file()) as f:
        check(f"{PANEL_HOST} {fingerprint}\n" in f.read(), "the trust file lacks the certificate")
    status = s.close_and_wait(run, main)
    check(status == 0, f"kestor ended with {status}")

    # The next start: no question.
    before = len(s.server.reports)
    run = s.launch()
    main = s.main_window(run)
    s.server.wait_for(lambda: len(s.server.reports) > before, 30, "the panel after a restart")
    no_window_titled(s, run, (FIRST_TITLE, CHANGED_TITLE), 1)
    check(s.close_and_wait(run, main) == 0, "kestor did not end with 0")

    # Another certificate on the same host.
    cert, key, changed = self_signed(s, "second")
    serve_panel_with(s, cert, key)
    run = s.launch()
    s.main_window(run)
    window, texts, buttons = dialog(s, run, CHANGED_TITLE)
    check_certificate_shown(texts, changed)
    check(details(texts, "Trusted before") == fingerprint,
          f"the fingerprint trusted before is shown as {details(texts, 'Trusted before')!r}")
    # Cancel is the default answer: Enter does not trust.
    s.screen.xdotool("windowfocus", "--sync", window.id)
    s.screen.xdotool("key", "Return")
    poll(lambda: not s.screen.windows(pid=run.pid, title=CHANGED_TITLE), 15, "the dialog to go")
    poll(lambda: any(n["text"] and "is not trusted" in n["text"] for n in native_nodes(run.pid)),
         15, "the notice that the panel is not shown")
    time.sleep(1)
    check(not s.server.reports, "the panel loaded with a certificate the user did not trust")
    with open(trust_file()) as f:
        check(changed not in f.read(), "the declined certificate was written down")


@case("foreign_subresource")
def foreign_subresource(s):
    """A script from another host whose certificate nobody trusts fails without a question."""
    cert, key, _ = self_signed(s, "other", host="other.kestor.test")
    other = PanelServer(cert, key, address=("127.0.0.1", 8443)).start()
    try:
        s.server.panel_page = "trust/foreign.html"
        run = s.launch()
        s.main_window(run)
        got = s.server.wait_reports("foreign")[0]
        check(got == {"loaded": False}, f"the script from the other host: {got}")
        no_window_titled(s, run, (FIRST_TITLE, CHANGED_TITLE), 1)
        # The page's own console (a debug build writes it) names the failed
        # load; the program itself says nothing of the certificate.
        own = [line for line in run.stderr().splitlines()
               if not line.startswith("kestor: console ")]
        check(not any("certificate" in line for line in own), f"standard error:\n{run.stderr()}")
        check(not os.path.exists(trust_file()), "a trust file was written")
    finally:
        other.stop()



# Characters a dialog must show escaped: controls, bidirectional formatting, zero-width.
HIDDEN = re.compile("[\x00-\x1f\x7f-\x9f\u061c\u200b-\u200f\u2028-\u202e\u2060-\u206f"
                    "\ufeff]")
# A small screen (a netbook's), on which the dialog's details scroll.
SMALL_SCREEN = (800, 480)


def check_fits(window, buttons, screen_size):
    """The dialog lies on the screen, and its buttons inside it, shown."""
    x, y, width, height = window.geometry()
    check(x >= 0 and y >= 0 and x + width <= screen_size[0] and y + height <= screen_size[1],
          f"the dialog is at {(x, y, width, height)}, off the {screen_size} screen")
    check(list(buttons) == ["Cancel", TRUST], f"the dialog's buttons shown are {list(buttons)}")
    for name, (bx, by, bw, bh) in buttons.items():
        check(bx >= x and by >= y and bx + bw <= x + width and by + bh <= y + height,
              f"the button {name!r} is at {(bx, by, bw, bh)}, outside the dialog at "
              f"{(x, y, width, height)}")


@case("hostile_names")
def hostile_names(s):
    """A certificate whose names hold a right-to-left override, control characters and a field
    of 10 KB: the dialog shows them escaped and cut, fits the screen (a small one too, where
    the details scroll), and its buttons work."""
    hostile = "Kestor \u202eexe.lanep\x01\x07\x1b[31m\u200b"
    cert, key, fingerprint = self_signed(
        s, "hostile", subject=f"/CN={PANEL_HOST}/O={hostile}/GN={'A' * 10240}")
    serve_panel_with(s, cert, key)

    # On a small screen, another display of its own.
    small = Xvfb(os.path.join(s.work, "xvfb-small.log"), size=SMALL_SCREEN)
    s.helpers.append(small.proc)
    small_screen = Screen(small.name)
    try:
        run = s.launch(DISPLAY=small.name)
        window, texts, buttons = dialog(s, run, FIRST_TITLE, screen=small_screen)
        check_fits(window, buttons, SMALL_SCREEN)
        scroll_bars = [n for n in native_nodes(run.pid) if n["role"] == "scroll bar"
                       and n["showing"] and n["extents"] and n["extents"][3] > n["extents"][2]]
        check(scroll_bars, "on a small screen the details do not scroll")
        stop_process(run.proc)
    finally:
        small_screen.close()

    run = s.launch()
    s.main_window(run)
    window, texts, buttons = dialog(s, run, FIRST_TITLE)
    escaped = "Kestor \\u202Eexe.lanep\\u0001\\u0007\\u001B[31m\\u200B"
    for name in ("Subject", "Issuer"):
        shown = details(texts, name)
        check(escaped in shown and not HIDDEN.search(shown),
              f"the {name} is shown as {shown[:120]!r}, expected {escaped!r} in it")
        check(shown.endswith("AAA\u2026") and len(shown) <= 256,
              f"the {name} is shown with {len(shown)} characters, ending {shown[-20:]!r}")
    check(details(texts, "SHA-256 fingerprint") == fingerprint, "the fingerprint is not shown")
    check_fits(window, buttons, SCREEN_SIZE)
    click(s, buttons[TRUST])
    report = s.server.wait_reports("loaded", timeout=30)[-1]
    check(report["href"] == PANEL_URL, f"the window shows {report['href']}")
