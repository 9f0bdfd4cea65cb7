# SPDX-License-Identifier: MIT
"""End-to-end cases for the runtime-missing dialog of kestor.exe, under wine on a real display.

Usage, inside tests/e2e/sandbox.sh (which gives each run private namespaces, folders and a
session; tests/e2e/harness.py adds Xvfb and a stand-in default handler for web addresses):
    dialog_cases.py --kestor kestor.exe --probe window_probe.exe --prefix WINEPREFIX
                    --shots FOLDER CASE

Wine has no WebView2 runtime, so kestor.exe shows the dialog at start-up. window_probe.exe (a
Windows program of this build) reads the dialog's windows and texts back; the dialog is
dismissed with real input (xdotool), and the exit status and standard error are checked.
The wine prefix is this build's own for these cases and is made at the first run (about half
a minute); CTest runs the cases one at a time (a resource lock), so one wine server uses it.
"""

import argparse
import fcntl
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from harness import CaseFailure, Kestor, case_registry, check, poll, read_png, run_case  # noqa: E402

DOWNLOAD_URL = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
PARAGRAPHS = (
    "Could not find the WebView2 Runtime.",
    "Make sure it is installed or download it from ",
    "You may have it installed on another user account, but it is not available for this one.",
)
# What the dialog's content control holds: the three paragraphs, the address as a link whose
# text is the address itself.
CONTENT = (f"{PARAGRAPHS[0]}\n\n{PARAGRAPHS[1]}<a href=\"{DOWNLOAD_URL}\">{DOWNLOAD_URL}</a>"
           f"\n\n{PARAGRAPHS[2]}")
FAILURE = "Failed to setup app: the WebView2 runtime is not available: "

CASES, case = case_registry()
options = None


def wine_env(s):
    return s.env(WINEPREFIX=options.prefix, WINEDEBUG="-all", WINEARCH="win64",
                 WINEDLLOVERRIDES="mscoree,mshtml=")


def make_prefix(s):
    """Makes the wine prefix once; later runs find it ready."""
    os.makedirs(os.path.dirname(options.prefix), exist_ok=True)
    with open(options.prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        ready = os.path.join(options.prefix, ".kestor-ready")
        if not os.path.exists(ready):
            env = wine_env(s)
            subprocess.run(["wineboot", "--init"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=240)
            subprocess.run(["wineserver", "--wait"], env=env, timeout=240)
            open(ready, "w").close()


def register_open_handler(s):
    """Makes the prefix's default handler for https addresses one that adds each address it
    gets to the file the harness reads (Session.opened())."""
    target = "Z:" + s.opened_log.replace("/", "\\")
    subprocess.run(["wine", "reg", "add", r"HKLM\Software\Classes\https\shell\open\command",
                    "/ve", "/d", f"C:\\windows\\system32\\cmd.exe /c echo %1>>{target}", "/f"],
                   env=wine_env(s), check=True, stdout=subprocess.DEVNULL, timeout=120)


def start(s):
    """Starts kestor.exe under wine and waits for its dialog; returns the run and the dialog's
    windows (the dialog first, then its child windows) as window_probe.exe reports them."""
    make_prefix(s)
    # One wine server for the whole case, rather than one per program.
    subprocess.run(["wineserver", "--persistent=60"], env=wine_env(s), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    register_open_handler(s)
    run = Kestor("wine", [options.kestor], wine_env(s),
                 os.path.join(s.work, f"kestor-{len(s.runs)}.stderr"))
    s.runs.append(run)
    return run, probe(s, run)


def probe(s, run, seconds=90):
    # Into files rather than pipes: a wine server the probe starts would hold a pipe open.
    out, err = os.path.join(s.work, "probe.out"), os.path.join(s.work, "probe.err")
    with open(out, "w") as out_file, open(err, "w") as err_file:
        status = subprocess.run(["wine", options.probe, "Error", str(seconds)], env=wine_env(s),
                                stdout=out_file, stderr=err_file, timeout=seconds + 60).returncode
    with open(out) as out_file, open(err) as err_file:
        lines, errors = out_file.read().splitlines(), err_file.read().strip()
    check(status == 0 and run.running(),
          f"no dialog titled \"Error\" (probe: {errors!r}, kestor exit {run.proc.poll()})")
    return [json.loads(line) for line in lines if line.strip()]


def screenshot(s, name):
    path = os.path.join(options.shots, name + ".png")
    subprocess.run(["import", "-display", s.xvfb.name, "-window", "root", "png24:" + path],
                   check=True)
    return read_png(path)


def centre(window):
    x, y, width, height = window["rect"]
    return x + width // 2, y + height // 2


def only(windows, class_name):
    found = [w for w in windows if w["class"] == class_name]
    check(len(found) == 1, f"expected one {class_name} window in the dialog, found {found}")
    return found[0]


def check_dialog(windows, shot):
    """The dialog's title, texts, one OK button, and the error icon as the screen shows it."""
    dialog, children = windows[0], windows[1:]
    check(dialog["text"] == "Error" and dialog["class"] == "#32770",
          f"the dialog is {dialog}, expected a dialog titled \"Error\"")
    content = only(children, "SysLink")
    check(content["text"] == CONTENT,
          f"the dialog says {content['text']!r}, expected {CONTENT!r}")
    buttons = [w["text"] for w in children if w["class"] == "Button" and w["visible"]]
    check(buttons == ["OK"], f"the dialog's buttons are {buttons}, expected only OK")
    # No main instruction: the content is the only text besides the button.
    texts = [w["text"] for w in children if w["text"] and w["class"] not in ("SysLink", "Button")]
    check(not texts, f"the dialog shows more texts: {texts}")
    # The error icon: a static picture left of the content, mostly red.
    icons = [w for w in children if w["class"] == "Static" and not w["text"] and w["visible"]
             and w["rect"][0] < content["rect"][0]]
    check(len(icons) == 1, f"expected one icon left of the content, found {icons}")
    width, _, pixels = shot
    x, y, w, h = icons[0]["rect"]
    red = sum(1 for py in range(y, y + h) for px in range(x, x + w)
              if (p := pixels[py * width + px])[0] > 150 and p[1] < 100 and p[2] < 100)
    check(red > w * h // 4, f"the icon has {red} red pixels of {w * h}: not the error icon")


def link_point(content, shot):
    """A point on the link: the first line of the content drawn in a link's blue."""
    width, _, pixels = shot
    x, y, w, h = content["rect"]
    for py in range(y, y + h):
        blue = [px for px in range(x, x + w)
                if (p := pixels[py * width + px])[2] > 150 and p[2] > p[0] + 60]
        if len(blue) > 20:
            return blue[len(blue) // 2], py
    raise CaseFailure("no link drawn in the dialog's content")


def check_failed(run):
    status = run.wait(60)
    check(status == 101, f"kestor.exe ended with {status}, expected 101")
    check(FAILURE in run.stderr(), f"standard error lacks {FAILURE!r}:\n{run.stderr()}")


@case("windows.dialog_link_then_ok")
def link_then_ok(s):
    run, windows = start(s)
    shot = screenshot(s, "missing_runtime_dialog")
    check_dialog(windows, shot)
    content = only(windows[1:], "SysLink")

    # A click on the link goes to the default handler, and the dialog stays.
    x, y = link_point(content, shot)
    s.screen.xdotool("mousemove", "--sync", x, y, "click", 1)
    poll(lambda: s.opened(), 30, "the default handler to get the address")
    check(s.opened() == [DOWNLOAD_URL],
          f"the default handler was asked for {s.opened()}, expected {DOWNLOAD_URL}")
    time.sleep(1)
    check(run.running(), f"kestor.exe ended with {run.proc.poll()} after the link's click")
    check(probe(s, run, 5)[0]["text"] == "Error", "the dialog is gone after the link's click")

    # A click on OK dismisses it, and start-up fails.
    x, y = centre(only(windows[1:], "Button"))
    s.screen.xdotool("mousemove", "--sync", x, y, "click", 1)
    check_failed(run)


@case("windows.dialog_escape")
def escape(s):
    run, _ = start(s)
    # Focus to the dialog (no window manager gives it), then the key.
    s.screen.xdotool("search", "--sync", "--name", "^Error$", "windowfocus", "--sync", "%1",
                     "key", "Escape")
    check_failed(run)


def main():
    global options
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kestor", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    options = parser.parse_args()
    options.prefix = os.path.abspath(options.prefix)
    return run_case(options.kestor, options.case, CASES[options.case])


if __name__ == "__main__":
    sys.exit(main())
