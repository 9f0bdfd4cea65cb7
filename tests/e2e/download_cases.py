# SPDX-License-Identifier: MIT
"""End-to-end cases for downloads.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.

Downloads start with real clicks on panel/downloads/links.html. The native save dialog, the
download's progress row and the done notice are read from the accessibility tree and answered
with real keys and clicks; the saved files are read from disk. A stand-in file manager
(fakes/file_manager.py) records what "Show in folder" asked for.
"""

import os
import pathlib
import re
import time

from harness import LaidOutPage, case_registry, check, poll
from opener_cases import FileManager
from panel_server import PATTERN_SIZE, SLOW_FIRST, SLOW_SIZE, pattern_bytes
from recovery_cases import click, lines, native_nodes, notice

CASES, case = case_registry("downloads.")
DIALOG_TITLE = "Save File"
# How long a case waits to be sure that something did not happen.
QUIET = 1.5


def download_folder():
    """The user's download folder, as user-dirs.dirs names it, made empty."""
    home = pathlib.Path(os.environ["HOME"])
    folder = home / "Downloads"
    folder.mkdir(parents=True, exist_ok=True)
    config = pathlib.Path(os.environ["XDG_CONFIG_HOME"])
    config.mkdir(parents=True, exist_ok=True)
    (config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    return folder


def remembered_folder():
    """The text of the profile's file that keeps the folder chosen last, or None."""
    path = pathlib.Path(os.environ["XDG_DATA_HOME"]) / "com.kestor.webapp" / "download-folder"
    return path.read_text() if path.exists() else None


class DownloadsPage(LaidOutPage):
    def __init__(self, s):
        self.folder = download_folder()
        super().__init__(s, "downloads/links.html")

    def save_dialog(self):
        """Waits for the save dialog; returns (window, the name it offers, its folder)."""
        window = self.s.screen.wait_window(timeout=30, pid=self.run.pid, title=DIALOG_TITLE)

        def read():
            nodes = native_nodes(self.run.pid)
            names = [n["text"] for n in nodes if n["role"] == "text" and n["text"]]
            # The folder is shown as the path bar's buttons, which the tree lists from the
            # folder itself up to the root.
            toggles = [n["name"] for n in nodes if n["role"] == "toggle button" and n["name"]]
            return (names, toggles) if names else None

        names, toggles = poll(read, 30, "the name the save dialog offers")
        return window, names[0], toggles

    def answer(self, window, name=None):
        """Types `name` over the offered one (if given) and presses Return."""
        self.s.screen.xdotool("windowfocus", "--sync", window.id)
        if name is not None:
            self.s.screen.xdotool("key", "--clearmodifiers", "ctrl+a")
            self.s.screen.xdotool("type", "--delay", "20", name)
        self.s.screen.xdotool("key", "Return")

    def done_notice(self, name):
        return poll(lambda: notice(self.run, f"Downloaded {name}"), 30, f"the notice for {name}")


def confirm_replace(s, run):
    """Clicks "Replace" in the save dialog's question about the file that is there."""
    def button():
        found = [n for n in native_nodes(run.pid) if n["role"] == "push button"
                 and n["name"] == "Replace" and n["showing"] and n["extents"]
                 and n["extents"][2] > 0]
        return found[0] if found else None
    click(s, poll(button, 30, "the question about replacing the file")["extents"])


# The file a download is written to beside the chosen one, and the engine's own beside that.
TEMPORARY = re.compile(r"slow\.bin\.kestor-[0-9a-f]{16}\.part(\.wkdownload)?")


def wait_file(path, content):
    poll(lambda: path.exists() and path.read_bytes() == content, 30,
         f"{path} with its {len(content)} bytes")


@case("saved_where_the_user_chose")
def saved_where_the_user_chose(s):
    """A link with `download` and a response the engine cannot show both ask in the save
    dialog, offering a safe name in the download folder, then the folder chosen last; the
    file has the bytes served; the done notice's "Show in folder" reaches the file manager."""
    manager = FileManager(s)
    page = DownloadsPage(s)
    page.click("named")
    window, offered, toggles = page.save_dialog()
    check(offered == "report .bin", f"the dialog offers {offered!r} for '../report .bin'")
    check(toggles and toggles[0] == "Downloads", f"the dialog opens on {toggles}")
    chosen = page.folder / "chosen"
    chosen.mkdir()
    page.answer(window, f"{chosen}/saved.bin")
    wait_file(chosen / "saved.bin", pattern_bytes(PATTERN_SIZE))
    text, buttons = page.done_notice("saved.bin")
    check(text == f"Downloaded saved.bin to {chosen}.", f"the notice says {text!r}")
    click(s, buttons["Show in folder"])
    poll(lambda: manager.calls(), 15, "the file manager to be asked")
    call = manager.calls()[0]
    check(call["method"] == "ShowItems" and call["uris"] == [(chosen / "saved.bin").as_uri()],
          f"the file manager was asked {call}")
    poll(lambda: not notice(page.run, "Downloaded"), 15, "the notice to go once used")
    time.sleep(QUIET)  # the page back where it was laid out
    check(remembered_folder() == f"{chosen}\n", f"the profile remembers {remembered_folder()!r}")

    page.click("unshown")
    window, offered, toggles = page.save_dialog()
    check(offered == "pattern.bin", f"the dialog offers {offered!r}")
    check(toggles and toggles[0] == "chosen", f"the second dialog opens on {toggles}")
    page.answer(window)
    wait_file(chosen / "pattern.bin", pattern_bytes(PATTERN_SIZE))
    page.done_notice("pattern.bin")
    check(s.server.reports[-1]["kind"] == "layout", "the page was replaced by the download")
    check(sorted(p.name for p in chosen.iterdir()) == ["pattern.bin", "saved.bin"],
          f"the folder holds {list(chosen.iterdir())}")


@case("blob_address")
def blob_address(s):
    """A `blob:` link the page made is saved with the page's bytes."""
    page = DownloadsPage(s)
    page.click("blob")
    window, offered, _ = page.save_dialog()
    check(offered == "notes.txt", f"the dialog offers {offered!r}")
    page.answer(window)
    wait_file(page.folder / "notes.txt", b"notes made by the page\nsecond line\n")
    page.done_notice("notes.txt")


@case("cancelled_leaves_no_file")
def cancelled_leaves_no_file(s):
    """Escape in the save dialog cancels the download, with a line on standard error; Cancel
    on a running download's row ends it and leaves nothing in the folder."""
    page = DownloadsPage(s)
    page.click("slow")
    window, _, _ = page.save_dialog()
    s.screen.xdotool("windowfocus", "--sync", window.id)
    s.screen.xdotool("key", "Escape")
    poll(lambda: lines(page.run, r"download of slow\.bin was cancelled in the save dialog"), 15,
         "the line about the declined download")
    check(not list(page.folder.iterdir()), f"the folder holds {list(page.folder.iterdir())}")

    page.click("slow")
    window, _, _ = page.save_dialog()
    page.answer(window)
    progress = poll(lambda: notice(page.run, "Downloading slow.bin: "), 30, "the progress row")
    text, buttons = progress
    check(text == f"Downloading slow.bin: {SLOW_FIRST // 1000} kB of {SLOW_SIZE // 1_000_000}.0 MB",
          f"the progress row says {text!r}")
    bars = [n for n in native_nodes(page.run.pid) if n["role"] == "progress bar"]
    check(bars, "the progress row has no progress bar")
    # While it downloads, it is written beside the chosen name, which nothing holds yet;
    # nothing of it may stay.
    written = sorted(p.name for p in page.folder.iterdir())
    check(len(written) == 2 and all(TEMPORARY.fullmatch(name) for name in written),
          f"while downloading, the folder holds {written}")
    click(s, buttons["Cancel"])
    poll(lambda: lines(page.run, r"download to .*slow\.bin was cancelled"), 15,
         "the line about the cancelled download")
    poll(lambda: not notice(page.run, "Downloading slow.bin"), 15, "the progress row to go")
    s.server.release_slow()
    time.sleep(QUIET)
    check(not list(page.folder.iterdir()), f"the folder holds {list(page.folder.iterdir())}")
    check(not notice(page.run, "Downloaded"), "a cancelled download was announced as done")


@case("replacing_keeps_the_old_file_until_complete")
def replacing_keeps_the_old_file_until_complete(s):
    """A download over a file that is there, the replacement confirmed: while it runs the file
    is as it was and the download is written beside it under a temporary name; cancelled, and
    cut off by the server, it leaves the file as it was and nothing beside it; complete, it
    puts the new bytes in its place."""
    page = DownloadsPage(s)
    old = page.folder / "slow.bin"
    old.write_bytes(b"the user's own file\n")

    def start():
        page.click("slow")
        window, _, _ = page.save_dialog()
        page.answer(window)
        confirm_replace(s, page.run)
        return poll(lambda: notice(page.run, "Downloading slow.bin: "), 30, "the progress row")

    def untouched(when):
        check(old.read_bytes() == b"the user's own file\n", f"{when}, slow.bin holds "
              f"{len(old.read_bytes())} other bytes")
        left = sorted(p.name for p in page.folder.iterdir())
        check(left == ["slow.bin"], f"{when}, the folder holds {left}")

    _, buttons = start()
    written = sorted(p.name for p in page.folder.iterdir() if p.name != "slow.bin")
    check(len(written) == 2 and all(TEMPORARY.fullmatch(name) for name in written),
          f"while downloading, beside slow.bin the folder holds {written}")
    check(old.read_bytes() == b"the user's own file\n", "while downloading, slow.bin changed")
    click(s, buttons["Cancel"])
    poll(lambda: lines(page.run, r"download to .*slow\.bin was cancelled"), 15,
         "the line about the cancelled download")
    time.sleep(QUIET)
    untouched("cancelled")

    start()
    s.server.cut_slow()
    _, buttons = poll(lambda: notice(page.run, "The download of slow.bin failed"), 30,
                      "the notice of the failed download")
    check(lines(page.run, r"download to .*slow\.bin failed: "), "no line about the failure")
    time.sleep(QUIET)
    untouched("cut off by the server")
    click(s, buttons["Close"])
    poll(lambda: not notice(page.run, "The download of"), 15, "the notice to go")
    time.sleep(QUIET)  # the page back where it was laid out

    s.server.release_slow()
    page.click("slow")
    window, _, _ = page.save_dialog()
    page.answer(window)
    confirm_replace(s, page.run)
    wait_file(old, pattern_bytes(SLOW_SIZE))
    page.done_notice("slow.bin")
    left = sorted(p.name for p in page.folder.iterdir())
    check(left == ["slow.bin"], f"once complete, the folder holds {left}")


@case("popup_download_asks")
def popup_download_asks(s):
    """A download in a script's popup asks in the save dialog too, over the popup, and is
    saved where the user chose; nothing lands in the download folder without a question."""
    folder = download_folder()
    page = LaidOutPage(s, "downloads/popup.html")
    page.click("popup")
    opened = s.server.wait_reports("popup-opened", timeout=15)[-1]
    check(opened["opened"], "the popup was not opened")
    popup = s.screen.wait_window(timeout=15, pid=page.run.pid, title="Kestor test report")
    time.sleep(0.3)
    x, y, _, _ = popup.geometry()
    px, py = opened["point"]
    s.screen.xdotool("mousemove", "--sync", x + px, y + py, "click", 1)
    # The popup's blank document sends no Referer, so the dialog cannot name who asks, and
    # says so in its title.
    def dialog():
        return [w for w in s.screen.windows(pid=page.run.pid)
                if w.title().startswith(DIALOG_TITLE)]
    window = poll(dialog, 30, "the save dialog")[0]
    check(window.title() == f"{DIALOG_TITLE} (asked by a page that does not say its site)",
          f"the dialog is titled {window.title()!r}")
    check(not list(folder.iterdir()), f"before the answer, the folder holds {list(folder.iterdir())}")
    s.screen.xdotool("windowfocus", "--sync", window.id)
    s.screen.xdotool("key", "Return")
    wait_file(folder / "attached.bin", pattern_bytes(PATTERN_SIZE))
    poll(lambda: lines(page.run, r"downloaded .*attached\.bin"), 15, "the line about the download")


@case("other_site_frame")
def other_site_frame(s):
    """A frame of another site: its script's download without a click is refused with a line
    and no dialog; after a click in it, the save dialog's title names the site that asks."""
    folder = download_folder()
    page = LaidOutPage(s, "downloads/frames.html")
    s.server.wait_reports("frame-tried")
    poll(lambda: lines(page.run, r"refused a download asked for by a frame of "
                                 r"https://other\.kestor\.test without a click or key press"),
         15, "the line about the refused download")
    time.sleep(QUIET)
    check(not s.screen.windows(pid=page.run.pid, title=DIALOG_TITLE),
          "the frame's unasked download put up the save dialog")
    page.click("frame")
    title = f"{DIALOG_TITLE} (asked by other.kestor.test)"
    window = s.screen.wait_window(timeout=30, pid=page.run.pid, title=title)
    s.screen.xdotool("windowfocus", "--sync", window.id)
    s.screen.xdotool("key", "Return")
    wait_file(folder / "clicked.bin", b"made by another site\n")
    check(not (folder / "unasked.bin").exists(), "the refused download was saved")
