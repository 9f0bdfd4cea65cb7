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
    # While it downloads, the engine holds the chosen name with an empty file and writes
    # into one beside it; neither may stay.
    written = sorted(p.name for p in page.folder.iterdir())
    check(written == ["slow.bin", "slow.bin.wkdownload"],
          f"while downloading, the folder holds {written}")
    click(s, buttons["Cancel"])
    poll(lambda: lines(page.run, r"download to .*slow\.bin was cancelled"), 15,
         "the line about the cancelled download")
    poll(lambda: not notice(page.run, "Downloading slow.bin"), 15, "the progress row to go")
    s.server.release_slow()
    time.sleep(QUIET)
    check(not list(page.folder.iterdir()), f"the folder holds {list(page.folder.iterdir())}")
    check(not notice(page.run, "Downloaded"), "a cancelled download was announced as done")
