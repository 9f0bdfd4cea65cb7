# SPDX-License-Identifier: MIT
"""End-to-end cases for the profile folder against a hostile set-up: a FIFO in place of the
zoom level, a link planted under a temporary file's name, a profile folder open to everyone,
and a profile folder that is a link. The program starts, keeps nothing outside the profile
and leaves the profile the user's alone.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.
"""

import os
import stat

from harness import case_registry, check
from keys_cases import KeysPage

CASES, case = case_registry("profile.")


def profile():
    return os.path.join(os.environ["XDG_DATA_HOME"], "com.kestor.webapp")


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def outside_file(content):
    """A file of the user's outside the profile, readable by all as files usually are."""
    path = os.path.join(os.environ["HOME"], "outside.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)
    os.chmod(path, 0o644)
    return path


def zoom_in(s, page):
    """Ctrl+Plus, typed; waits until the page has the new size."""
    page.keys("ctrl+plus")
    s.server.wait_reports("resize", timeout=15)


@case("fifo_as_zoom_level")
def fifo_as_zoom_level(s):
    os.makedirs(profile(), mode=0o700)
    zoom = os.path.join(profile(), "zoom-level")
    os.mkfifo(zoom, 0o600)
    # A FIFO that nobody writes blocks whoever opens it to read; the window appears anyway.
    page = KeysPage(s)
    said = f"kestor: ignoring the zoom level in {zoom}: {zoom} is a FIFO, not a regular file\n"
    check(said in page.run.stderr(), f"stderr: {page.run.stderr()}")
    # The next level kept replaces the FIFO with the user's own file.
    zoom_in(s, page)
    check(stat.S_ISREG(os.lstat(zoom).st_mode) and mode(zoom) == 0o600,
          f"zoom-level is {oct(os.lstat(zoom).st_mode)}")
    check(text(zoom) == "1.1\n", f"zoom-level holds {text(zoom)!r}")
    check(s.close_and_wait(page.run, page.window) == 0, "kestor did not end with status 0")


@case("planted_temporary_link")
def planted_temporary_link(s):
    os.makedirs(profile(), mode=0o700)
    target = outside_file("not the zoom level\n")
    planted = os.path.join(profile(), "zoom-level.new")
    os.symlink(target, planted)
    page = KeysPage(s)
    zoom_in(s, page)
    check(s.close_and_wait(page.run, page.window) == 0, "kestor did not end with status 0")
    check(text(target) == "not the zoom level\n" and mode(target) == 0o644,
          f"the link's target now holds {text(target)!r}, mode {oct(mode(target))}")
    check(os.path.islink(planted), "the planted link is gone")
    zoom = os.path.join(profile(), "zoom-level")
    check(text(zoom) == "1.1\n" and mode(zoom) == 0o600,
          f"zoom-level holds {text(zoom)!r}, mode {oct(mode(zoom))}")
    left = sorted(n for n in os.listdir(profile()) if n.startswith("zoom-level."))
    check(left == ["zoom-level.new"], f"beside zoom-level: {left}")


@case("folder_made_private")
def folder_made_private(s):
    # As an earlier version left it: a profile folder and a cookie file readable by all.
    os.makedirs(profile())
    os.chmod(profile(), 0o755)
    cookies = os.path.join(profile(), "cookies.sqlite")
    open(cookies, "w").close()
    os.chmod(cookies, 0o644)
    s.server.panel_page = "login.html"
    run = s.launch()
    window = s.main_window(run)
    s.server.wait_reports("logged-in")
    check(s.close_and_wait(run, window) == 0, "kestor did not end with status 0")
    for said in (f"kestor: the profile folder {profile()} was open to other users (mode 755); "
                 "it is now the user's alone\n",
                 f"kestor: {cookies} was open to other users (mode 644); "
                 "it is now the user's alone\n"):
        check(said in run.stderr(), f"no {said!r} in stderr: {run.stderr()}")
    cache = os.path.join(profile(), "cache")
    found = {p: oct(mode(p)) for p in (profile(), cache, cookies)}
    check(found == {profile(): "0o700", cache: "0o700", cookies: "0o600"}, f"modes: {found}")
    check(os.path.getsize(cookies) > 0, "the session cookie was not kept")


@case("linked_profile_folder")
def linked_profile_folder(s):
    elsewhere = os.path.join(os.environ["HOME"], "elsewhere")
    os.makedirs(elsewhere)
    os.chmod(elsewhere, 0o755)
    os.makedirs(os.path.dirname(profile()), exist_ok=True)
    os.symlink(elsewhere, profile())
    s.server.panel_page = "login.html"
    run = s.launch()
    window = s.main_window(run)
    s.server.wait_reports("logged-in")
    check(s.close_and_wait(run, window) == 0, "kestor did not end with status 0")
    said = ("kestor: the profile folder cannot be used, so this run keeps nothing on disk: "
            f"{profile()} is a link, not a folder\n")
    check(said in run.stderr(), f"stderr: {run.stderr()}")
    check(os.listdir(elsewhere) == [] and mode(elsewhere) == 0o755,
          f"the link's target holds {os.listdir(elsewhere)}, mode {oct(mode(elsewhere))}")
    # Nor anywhere else in the data and cache folders the engine would use by default.
    data = sorted(os.listdir(os.environ["XDG_DATA_HOME"]))
    check(data == ["applications", "com.kestor.webapp"], f"the data folder holds {data}")
    cache_home = os.environ["XDG_CACHE_HOME"]
    cached = sorted(os.listdir(cache_home)) if os.path.isdir(cache_home) else []
    check(not [n for n in cached if "kestor" in n], f"the cache folder holds {cached}")


@case("cookie_file_link")
def cookie_file_link(s):
    os.makedirs(profile(), mode=0o700)
    target = outside_file("not a cookie store\n")
    cookies = os.path.join(profile(), "cookies.sqlite")
    os.symlink(target, cookies)
    s.server.panel_page = "login.html"
    run = s.launch()
    window = s.main_window(run)
    s.server.wait_reports("logged-in")
    check(s.close_and_wait(run, window) == 0, "kestor did not end with status 0")
    said = ("kestor: the web engine keeps nothing on disk this run: "
            f"{cookies} is a link, not a regular file\n")
    check(said in run.stderr(), f"stderr: {run.stderr()}")
    check(text(target) == "not a cookie store\n" and mode(target) == 0o644,
          f"the link's target now holds {text(target)!r}, mode {oct(mode(target))}")
    check(os.path.islink(cookies), "the planted link is gone")
