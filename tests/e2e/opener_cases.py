# SPDX-License-Identifier: MIT
"""End-to-end cases for link opening: link clicks in the real window, and file reveals.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.

Clicks are real pointer clicks on the test display (xdotool), except the Meta-key click,
which the test display's keyboard cannot make apart from Alt: the page makes that one itself.
The stand-in default handler (harness.py) records what it is asked to open; a stand-in file
manager (fakes/file_manager.py) records ShowItems calls.
"""

import json
import os
import pathlib
import subprocess
import time

from harness import LaidOutPage, case_registry, check, poll
from panel_server import PANEL_HOST

HERE = os.path.dirname(os.path.abspath(__file__))
INSIDE_URL = f"https://{PANEL_HOST}/opener/inside.html"
# How long a case waits to be sure that something did not happen.
QUIET = 1.5

CASES, case = case_registry("opener.")


class LinksPage(LaidOutPage):
    """The main window showing panel/opener/links.html."""

    def __init__(self, s):
        super().__init__(s, "opener/links.html")

    def click_reports(self, count):
        return self.s.server.wait_reports("click", count=count)

    def expect_opened(self, urls):
        """Waits for the default handler to have been asked for exactly these addresses."""
        poll(lambda: len(self.s.opened()) >= len(urls), 15, f"the default handler to open {urls}")
        time.sleep(QUIET)
        check(self.s.opened() == urls, f"the default handler opened {self.s.opened()}, expected {urls}")

    def expect_nothing_opened(self):
        time.sleep(QUIET)
        check(not self.s.opened(), f"the default handler was asked to open {self.s.opened()}")

    def expect_stayed(self):
        """The panel is still the links page: nothing navigated to the inside page."""
        check(not [r for r in self.s.server.requests_to(PANEL_HOST) if r["path"].startswith("/opener/inside")],
              "the window navigated to the inside page")
        check(not [r for r in self.s.server.reports if r["kind"] == "inside"], "the inside page loaded")


def check_click(report, link, prevented):
    check(report["link"] == link, f"the click landed on {report['link']!r} (target {report['target']!r}), "
          f"not on link {link!r}: {report}")
    check(report["prevented"] == prevented,
          f"a click on {link!r} was {'not ' if prevented else ''}taken by the script: {report}")


def intercepted_click(s, link, modifier, opened):
    page = LinksPage(s)
    page.click(link, modifier=modifier)
    check_click(page.click_reports(1)[0], link, True)
    page.expect_opened([opened])
    page.expect_stayed()


@case("blank_click")
def blank_click(s):
    # The address travels as the URL parser serialises it: scheme and host lower-cased, the
    # path percent-encoded.
    intercepted_click(s, "blank", None, "https://example.test/some%20path?q=1#top")


@case("ctrl_click")
def ctrl_click(s):
    intercepted_click(s, "same", "ctrl", INSIDE_URL)


@case("shift_click")
def shift_click(s):
    intercepted_click(s, "same", "shift", INSIDE_URL)


@case("plain_click_navigates")
def plain_click_navigates(s):
    page = LinksPage(s)
    page.click("same")
    check_click(page.click_reports(1)[0], "same", False)
    inside = s.server.wait_reports("inside", timeout=15)[0]
    check(inside["href"] == INSIDE_URL, f"the plain click led to {inside['href']}")
    page.expect_nothing_opened()


@case("clicks_left_alone")
def clicks_left_alone(s):
    page = LinksPage(s)
    page.click("blank", modifier="alt")
    check_click(page.click_reports(1)[0], "blank", False)
    page.click("blank", button=2)
    page.click("blank", button=3)
    s.server.wait_reports("contextmenu", timeout=15)
    page.click("synthetic")
    made = [r for r in page.click_reports(3) if not r["trusted"]]
    check(len(made) == 1, f"expected one click made by the page: {page.click_reports(3)}")
    check_click(made[0], "blank", False)  # the page's own click with Meta held
    # Whether the engine reports a middle click as a click at all, the script takes none.
    time.sleep(QUIET)
    taken = [r for r in s.server.reports if r["kind"] in ("click", "auxclick") and r["data"]["prevented"]]
    check(not taken, f"clicks taken by the script: {taken}")
    page.expect_nothing_opened()
    page.expect_stayed()


@case("click_inside_link")
def click_inside_link(s):
    page = LinksPage(s)
    page.click("wrapped-span")
    report = page.click_reports(1)[0]
    check(report["target"] == "wrapped-span", f"the click landed on {report['target']!r}, not the span")
    check_click(report, "wrapped", True)
    page.expect_opened(["https://example.test/wrapped"])
    page.click("shadow")
    check_click(page.click_reports(2)[1], "shadow", True)
    page.expect_opened(["https://example.test/wrapped", "https://example.test/shadow"])


@case("mail_and_tel")
def mail_and_tel(s):
    page = LinksPage(s)
    page.click("mail")
    page.expect_opened(["mailto:someone@example.test?subject=Hi%20there"])
    page.click("tel")
    page.expect_opened(["mailto:someone@example.test?subject=Hi%20there", "tel:+1-555-0100"])
    for report, link in zip(page.click_reports(2), ("mail", "tel")):
        check_click(report, link, True)


@case("other_schemes_left_alone")
def other_schemes_left_alone(s):
    page = LinksPage(s)
    links = ("js", "file", "data")
    for link in links:
        page.click(link)
    for report, link in zip(page.click_reports(len(links)), links):
        check_click(report, link, False)
    page.expect_nothing_opened()


@case("page_prevents_default")
def page_prevents_default(s):
    page = LinksPage(s)
    page.click("prevented")
    # Prevented by the page's own handler on the link, before the script saw it.
    check_click(page.click_reports(1)[0], "prevented", True)
    page.expect_nothing_opened()


class FileManager:
    """The stand-in file-manager service on the sandbox's session bus."""

    def __init__(self, s):
        self.log = os.path.join(s.work, "show-items")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "fakes", "file_manager.py"), self.log],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
        )
        s.helpers.append(self.proc)
        line = self.proc.stdout.readline().strip()
        check(line == "ready", f"the stand-in file manager did not start: {line!r}")

    def calls(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []


def reveal(s, page, file_manager=True):
    """Creates the files the reveal pages name, loads `page` and returns its answer."""
    base = pathlib.Path.cwd() / "reveal"  # the pages name paths relative to kestor's folder
    for name in ("one/a.txt", "one/b.txt", "two/c.txt"):
        (base / name).parent.mkdir(parents=True, exist_ok=True)
        (base / name).touch()
    manager = FileManager(s) if file_manager else None
    s.server.panel_page = f"opener/{page}.html"
    run = s.launch()
    s.main_window(run)
    answer = s.server.wait_reports("reveal")[0]
    return answer, manager, lambda name: (base / name).as_uri()


def expect_null(answer):
    check(answer == {"ok": True, "value": None}, f"reveal_item_in_dir answered {answer}")


@case("reveal_one_folder")
def reveal_one_folder(s):
    answer, manager, uri = reveal(s, "reveal-one-folder")
    expect_null(answer)
    calls = [(c["method"], c["uris"]) for c in manager.calls()]
    check(calls == [("ShowItems", [uri("one/a.txt"), uri("one/b.txt")])], f"file-manager calls: {calls}")


@case("reveal_two_folders")
def reveal_two_folders(s):
    answer, manager, uri = reveal(s, "reveal-two-folders")
    expect_null(answer)
    calls = sorted((c["method"], c["uris"]) for c in manager.calls())
    expected = sorted([("ShowItems", [uri("one/a.txt"), uri("one/b.txt")]), ("ShowItems", [uri("two/c.txt")])])
    check(calls == expected, f"file-manager calls: {calls}")


@case("reveal_missing_path")
def reveal_missing_path(s):
    answer, manager, _ = reveal(s, "reveal-missing")
    check(answer == {"ok": False, "error": "path doesn't exist"}, f"reveal_item_in_dir answered {answer}")
    time.sleep(QUIET)
    check(not manager.calls(), f"the file manager was called: {manager.calls()}")


@case("reveal_without_file_manager")
def reveal_without_file_manager(s):
    # Without a file-manager service the folder itself goes to the default handler for
    # folders: the stand-in handler, made the default for them here.
    data, config = os.environ["XDG_DATA_HOME"], os.environ["XDG_CONFIG_HOME"]
    entry = os.path.join(data, "applications", "kestor-e2e-open.desktop")
    with open(entry, encoding="utf-8") as f:
        text = f.read()
    with open(entry, "w", encoding="utf-8") as f:
        f.write(text.replace("MimeType=", "MimeType=inode/directory;"))
    with open(os.path.join(config, "mimeapps.list"), "a", encoding="utf-8") as f:
        f.write("inode/directory=kestor-e2e-open.desktop\n")

    answer, _, uri = reveal(s, "reveal-one-folder", file_manager=False)
    expect_null(answer)
    # The handler takes one address (%u), and is given a local one as a plain path.
    folder = pathlib.Path.cwd() / "reveal" / "one"
    poll(lambda: s.opened(), 15, "the default handler to open the folder")
    time.sleep(QUIET)
    check(s.opened() in ([str(folder)], [folder.as_uri()]),
          f"the default handler opened {s.opened()}, expected the folder {folder}")
