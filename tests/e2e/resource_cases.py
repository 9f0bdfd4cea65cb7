# SPDX-License-Identifier: MIT
"""End-to-end cases for the resources, image and menu command families, in the real window.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.

The pages (tests/e2e/panel/resources/) make the calls and report how each settled:
{ok: true, value} when it resolved, {ok: false, value} when it rejected with a string,
{ok: null, value} when it never settled. The expectations live here.
"""


from bridge_cases import check_outcomes, rejects, resolves, show
from harness import accessible_nodes, case_registry, check, poll


CASES, case = case_registry()


class RejectsStarting:
    """A rejection whose text starts with `prefix` (the rest is the toolkit's wording)."""

    def __init__(self, prefix):
        self.prefix = prefix

    def __eq__(self, outcome):
        return outcome["ok"] is False and outcome["value"].startswith(self.prefix)

    def __repr__(self):
        return f"a rejection starting {self.prefix!r}"


def invalid(key, command, detail):
    return rejects(f"invalid args `{key}` for command `{command}`: {detail}")


RESOURCES_TABLE = {
    "close an image, then again": resolves([None, "no resource with id RID"]),
    "a closed image is gone": resolves("no resource with id RID"),
    "close a menu item": resolves(None),
    "menu keeps a closed item": resolves(["kept"]),
    "rid missing": invalid("rid", "close", "command close missing required key rid"),
    'rid "1"': invalid("rid", "close", 'invalid type: string "1", expected u32'),
    "rid -1": invalid("rid", "close", "invalid value: integer `-1`, expected u32"),
    "rid never given": rejects("no resource with id 4294967295"),
}

IMAGE_TABLE = {
    "new 1x1": resolves([{"width": 1, "height": 1}, [1, 2, 3, 4]]),
    "new from a Uint8Array member": resolves([{"width": 1, "height": 2}, [9, 8, 7, 6, 5, 4, 3, 2]]),
    "new from an ArrayBuffer member":
        resolves([{"width": 2, "height": 1}, [0, 9, 10, 99, 100, 199, 200, 255]]),
    "from_bytes PNG member": resolves([{"width": 2, "height": 1}, [255, 0, 0, 255, 0, 0, 255, 128]]),
    "from_bytes PNG body": resolves({"width": 2, "height": 1}),
    "from_bytes garbage": RejectsStarting("invalid image data: "),
    "from_bytes empty": rejects("the image data is empty"),
    "from_path missing file": RejectsStarting("cannot read image /nonexistent/x.png: "),
    "new wrong length": rejects("the rgba data holds 3 bytes, but a 1x1 image needs width * height * 4 bytes"),
    "new zero width": rejects("an image needs a width and a height of at least 1 pixel"),
    "new byte 256": invalid("rgba", "new", "invalid value: integer `256`, expected u8"),
    "new rgba text": invalid("rgba", "new", 'invalid type: string "abcd", expected a sequence'),
    "size of a menu": resolves("resource RID is not an image"),
}

NOT_SUPPORTED = rejects("not supported on this platform")

MENU_TABLE = {
    "new check": resolves(["c", "check", "number"]),
    "append, prepend, insert": resolves(["c", "d", "a", "b"]),
    "remove and remove_at": resolves(["a", None, ["c"]]),
    "get finds nested ids": resolves(["deep", True, None]),
    "item state": resolves([True, False, "Wrap lines"]),
    "icon item": resolves(None),
    "default menu": resolves(["File", "Edit", "View", "Window"]),
    "window menu replaces the previous one": resolves("first"),
    "popup at a point": resolves(None),
    "submenu inside itself": rejects("submenu `loop` cannot be put inside itself"),
    "menu as an item": rejects("menu `inner` cannot be an item; use a submenu"),
    "checked of a plain item": rejects("`plain` is an item, which has no checked state"),
    "bad accelerator": rejects('invalid accelerator "Ctrl+Nope": unknown key `Nope`'),
    "unknown kind": invalid("kind", "new", 'unknown menu kind "radio", expected one of: menu, submenu, '
                            "item, check, icon, predefined"),
    "help menu": NOT_SUPPORTED,
    "windows menu": NOT_SUPPORTED,
    "window menu for no window": rejects("no window labelled `nope`"),
}


@case("resources.table")
def resources_table(s):
    show(s, "resources/resources.html")
    check_outcomes(s.server.wait_reports("resources")[0], RESOURCES_TABLE, "resources table")


@case("resources.reload")
def resources_reload(s):
    """A page's handles go with it: the same page, loaded again, no longer has them."""
    show(s, "resources/reload.html")
    got = s.server.wait_reports("after-reload")[0]
    check(got == {"ok": False, "value": "no resource with id RID"},
          f"after a reload the old handle answered {got!r}")


@case("image.table")
def image_table(s):
    show(s, "resources/image.html")
    check_outcomes(s.server.wait_reports("image")[0], IMAGE_TABLE, "image table")


@case("menu.table")
def menu_table(s):
    show(s, "resources/menu.html")
    check_outcomes(s.server.wait_reports("menu")[0], MENU_TABLE, "menu table")


IMAGE_BOMB_TABLE = {
    "a 16000x16000 PNG": resolves([
        "invalid image data: a 16000x16000 image is larger than the limit of 16777216 pixels "
        "(4096x4096)",
        {"width": 1, "height": 1},
    ]),
}

# The menu is level 1: the 32nd submenu would be the 33rd level. From the bottom up, b0 to
# b31 make 32 levels and b32 would hold them.
MENU_DEPTH_TABLE = {
    "a chain of submenus past the limit": resolves([
        32,
        "submenu `level32` would nest menus more than 32 levels deep",
        "submenu `b31` would nest menus more than 32 levels deep",
        "level31",
    ]),
}


@case("image.bomb")
def image_bomb(s):
    """A small file declaring a picture far too large to decode is refused with its error,
    and the page carries on."""
    run = show(s, "resources/image_bomb.html")
    check_outcomes(s.server.wait_reports("image-bomb")[0], IMAGE_BOMB_TABLE, "image bomb")
    check(run.running(), "kestor is still running")


IMAGE_CORRUPT_TABLE = {
    "the whole PNG": resolves({"width": 100, "height": 100}),
    "its IDAT length says 0x7FFFFFFF": rejects("invalid image data: the image is incomplete"),
    "it has no IEND": rejects("invalid image data: the image is incomplete"),
}


@case("image.corrupt_png")
def image_corrupt_png(s):
    """A whole PNG decodes; the same pixels under a chunk length that runs past the data, or
    without the IEND chunk, are refused as incomplete."""
    show(s, "resources/image_corrupt.html")
    check_outcomes(s.server.wait_reports("image-corrupt")[0], IMAGE_CORRUPT_TABLE, "corrupt PNG")


@case("menu.too_deep")
def menu_too_deep(s):
    """Menus nested past the limit are refused, whichever end the chain grows from; the
    deepest allowed chain shows as a menu bar and the process carries on."""
    run = show(s, "resources/menu_depth.html")
    check_outcomes(s.server.wait_reports("menu-depth")[0], MENU_DEPTH_TABLE, "menu depth")
    check(run.running(), "kestor is still running")


def centre(extents):
    x, y, width, height = extents
    return x + width // 2, y + height // 2


def find_node(pid, role, name):
    """The first visible node of the process with that role and name, or None."""
    for node in accessible_nodes(pid):
        if node["role"] == role and node["name"] == name and node["extents"] and node["extents"][2] > 0:
            return node
    return None


@case("menu.bar_click")
def menu_bar_click(s):
    """A window menu shows as a menu bar, and clicking its item reaches the page as an event."""
    run = show(s, "resources/menu_bar.html")
    s.server.wait_reports("ready")
    poll(lambda: any(n["role"] == "menu bar" for n in accessible_nodes(run.pid)), 30, "a menu bar")
    file_menu = poll(lambda: find_node(run.pid, "menu", "File"), 30, "the File menu")
    s.screen.xdotool("mousemove", *centre(file_menu["extents"]))
    s.screen.xdotool("click", 1)
    hello = poll(lambda: find_node(run.pid, "menu item", "Hello"), 30, "the Hello item")
    s.screen.xdotool("mousemove", *centre(hello["extents"]))
    s.screen.xdotool("click", 1)
    event = s.server.wait_reports("menu-event")[0]
    check(event == {"id": "hello"}, f"the page got the menu event {event!r}")


@case("menu.accelerator")
def menu_accelerator(s):
    """An item's accelerator activates it while the window has the keyboard."""
    run = show(s, "resources/menu_bar.html")
    s.server.wait_reports("ready")
    window = s.screen.wait_window(pid=run.pid, title="Kestor")
    x, y, width, height = window.geometry()
    # A click in the page gives the window the keyboard.
    s.screen.xdotool("mousemove", x + width // 2, y + height // 2)
    s.screen.xdotool("click", 1)
    s.screen.xdotool("key", "ctrl+shift+h")
    event = s.server.wait_reports("menu-event")[0]
    check(event == {"id": "hot"}, f"the page got the menu event {event!r}")
