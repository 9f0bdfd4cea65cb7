# SPDX-License-Identifier: MIT
"""End-to-end cases for the window and webview command families, in the real window.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.

The pages (tests/e2e/panel/window/) make the calls and report how each settled, as the bridge
pages do; the expectations live here. The display is Xvfb at 1920x1080 with no window manager,
so the window has no frame, keeps the place the program gave it and is never maximized by
anyone: a maximize request goes to a window manager that is not there.
"""


import os

from Xlib import X

from bridge_cases import check_outcomes, rejects, resolves
from event_cases import web_processes
from harness import SCREEN_SIZE, check, poll, run_case


WIDTH, HEIGHT = 1280, 800
# Where the case puts the pointer before the program starts.
POINTER = (123, 456)
# Xvfb's one RandR output.
MONITOR_NAME = "screen"


def position(x, y):
    return {"x": x, "y": y}


def size(width, height):
    return {"width": width, "height": height}


SCREEN = {
    "name": MONITOR_NAME,
    "position": position(0, 0),
    "size": size(*SCREEN_SIZE),
    # No window manager reserves any of it.
    "workArea": {"position": position(0, 0), "size": size(*SCREEN_SIZE)},
    "scaleFactor": 1,
}

FLAGS = {
    "is_always_on_top": False,
    "is_closable": True,
    "is_decorated": True,
    "is_enabled": True,
    "is_focused": True,
    "is_fullscreen": False,
    "is_maximizable": True,
    "is_maximized": False,
    "is_minimizable": True,
    "is_minimized": False,
    "is_resizable": True,
    "is_visible": True,
}


def show(s, page, **env):
    s.server.panel_page = page
    run = s.launch(**env)
    return run, s.main_window(run)


def window_commands(s):
    s.screen.xdotool("mousemove", *POINTER)
    _, window = show(s, "window/window.html")
    outcomes = s.server.wait_reports("window")[0]
    x, y, w, h = window.geometry()
    centre = ((SCREEN_SIZE[0] - WIDTH) // 2, (SCREEN_SIZE[1] - HEIGHT) // 2)
    check((w, h) == (WIDTH, HEIGHT) and abs(x - centre[0]) <= 1 and abs(y - centre[1]) <= 1,
          f"the window is at {x},{y} sized {w}x{h}, not centred at {WIDTH}x{HEIGHT}")
    unknown = rejects("window `nope` not found")
    expected = {
        "title": resolves("Kestor"),
        "title of main": resolves("Kestor"),
        "title label 5": rejects(
            "invalid args `label` for command `title`: invalid type: integer `5`, expected a string"),
        "title label nope": unknown,
        # What X says about the window, in physical pixels at scale 1; without a frame the
        # outer rectangle is the inner one.
        "inner_position": resolves(position(x, y)),
        "inner_size": resolves(size(w, h)),
        "outer_position": resolves(position(x, y)),
        "outer_size": resolves(size(w, h)),
        "scale_factor": resolves(1),
        "theme": resolves("light"),
        "current_monitor": resolves(SCREEN),
        "primary_monitor": resolves(SCREEN),
        "available_monitors": resolves([SCREEN]),
        "monitor_from_point inside": resolves(SCREEN),
        "monitor_from_point outside": resolves(None),
        "monitor_from_point y missing": rejects(
            "invalid args `y` for command `monitor_from_point`: "
            "command monitor_from_point missing required key y"),
        "cursor_position": resolves(position(*POINTER)),
        "get_all_windows": resolves(["main"]),
        "activity_name": rejects("not supported on this platform"),
        "scene_identifier": rejects("not supported on this platform"),
        **{flag: resolves(value) for flag, value in FLAGS.items()},
        "is_visible label []": rejects(
            "invalid args `label` for command `is_visible`: invalid type: sequence, expected a string"),
        "toggle maximize, then is_maximized": resolves([None, False, size(w, h)]),
    }
    check_outcomes(outcomes, expected, "window commands")


def webview_commands(s):
    show(s, "window/webview.html")
    outcomes = s.server.wait_reports("webview")[0]
    # The web view fills the window, and the page's viewport is the web view.
    expected = {
        "get_all_webviews": resolves([{"label": "main", "windowLabel": "main"}]),
        "webview_position": resolves(position(0, 0)),
        "webview_size": resolves(size(WIDTH, HEIGHT)),
        "webview_size label 5": rejects(
            "invalid args `label` for command `webview_size`: invalid type: integer `5`, expected a string"),
        "webview_position label nope": rejects("webview `nope` not found"),
        "page size": resolves(size(WIDTH, HEIGHT)),
        # A debug build enables the developer tools when the manifest does not say.
        "internal_toggle_devtools twice": resolves([None, None]),
    }
    check_outcomes(outcomes, expected, "webview commands")


def has_graphics_device(dev="/dev"):
    """As the program decides it (shell/platform/posix/graphics_device.cpp)."""
    def named(folder, prefixes):
        try:
            names = os.listdir(folder)
        except OSError:
            return False
        return any(n.startswith(p) and len(n) > len(p) for n in names for p in prefixes)
    return named(os.path.join(dev, "dri"), ("renderD", "card")) or named(dev, ("nvidia",))


def environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        return dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)


SWITCH = "WEBKIT_DISABLE_DMABUF_RENDERER"


def check_renderer_switch(run, expected):
    pages = web_processes(run.pid)
    check(pages, "no web process below kestor")
    for pid in pages:
        value = environment(pid).get(SWITCH.encode())
        check(value == expected, f"web process {pid}: {SWITCH}={value}, not {expected}")


def screen_pixel(s, x, y):
    """The (r, g, b) that the display shows at x, y."""
    image = s.screen.root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF)
    b, g, r = image.data[0], image.data[1], image.data[2]
    return (r, g, b)


def drawn_without_gpu(s):
    run, window = show(s, "window/drawing.html")
    s.server.wait_reports("painted")
    # The page reaches the screen, whichever way the engine draws it.
    x, y, _, _ = window.geometry()
    poll(lambda: screen_pixel(s, x + 100, y + 100) == (12, 140, 200), 10,
         "the page's colour on the screen")
    # Without a graphics device the engine's processes start without its DMA-BUF renderer;
    # with one, as the user's environment has it.
    expected = None if has_graphics_device() else b"1"
    check_renderer_switch(run, os.environ.get(SWITCH, "").encode() or expected)
    # WebGL still works: the page asks for it on a click.
    s.screen.xdotool("mousemove", x + 100, y + 100, "click", "1")
    drawing = s.server.wait_reports("webgl")[0]
    check(drawing["webgl"] and drawing["pixel"] == [200, 30, 60, 255],
          f"WebGL does not draw: {drawing}")
    s.close_and_wait(run, window)

    # A value the user set stands.
    run, _ = show(s, "window/drawing.html", **{SWITCH: "0"})
    s.server.wait_reports("painted")
    check_renderer_switch(run, b"0")


CASES = {"window.commands": window_commands, "webview.commands": webview_commands,
         "window.drawn_without_gpu": drawn_without_gpu}
