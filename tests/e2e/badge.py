"""The unread badge and the icons as the desktop sees them: the launcher entry's count on the
session bus, the tray item's image and tooltip, the XEmbed tray icon's image, and the main window's
icon in _NET_WM_ICON, each after the page's own call."""

import json
import re

from harness import (GI_PYTHON, bus_call, check, check_eq, hidden_start, holds_for, main, run, screenshot, table,
                     tray_item, wait_for_value, wait_until)
from tray_hosts import embedded, start_trayer

ENTRY_URI = "application://Brivel.desktop"
LAUNCHER_ENTRY = "com.canonical.Unity.LauncherEntry"

# A listener of the test's own on the session bus: one JSON line per signal it hears (the launcher
# entry's Update, the tray item's NewIcon), and "ready" once its match rules are in force.
LISTENER_SCRIPT = r"""
import json, sys
from gi.repository import Gio, GLib
log = open(sys.argv[1], "a", buffering=1)
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
def heard(conn, sender, path, iface, member, params):
    log.write(json.dumps({"sender": sender, "path": path, "member": member, "args": params.unpack()}) + "\n")
for iface, member in (("com.canonical.Unity.LauncherEntry", "Update"), ("org.kde.StatusNotifierItem", "NewIcon")):
    bus.signal_subscribe(None, iface, member, None, None, Gio.DBusSignalFlags.NONE, heard)
# The bus takes the match rules in order: once this call is answered, they are in force.
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", None, None,
              Gio.DBusCallFlags.NONE, -1, None)
log.write("ready\n")
GLib.MainLoop().run()
"""


class Listener:
    def __init__(self, s):
        self.log = s.tmp / "signals.log"
        self.log.touch()
        s.spawn_helper([GI_PYTHON, "-c", LISTENER_SCRIPT, str(self.log)])
        wait_until(lambda: "ready" in self.log.read_text().split("\n"), 20, "the test's signal listener")

    def heard(self, member):
        lines = [line for line in self.log.read_text().splitlines() if line.startswith("{")]
        return [signal for signal in map(json.loads, lines) if signal["member"] == member]

    def counts(self):
        """(count, count-visible) of every launcher entry Update for our entry, in order."""
        updates = [u["args"] for u in self.heard("Update")]
        return [(props.get("count"), props.get("count-visible")) for uri, props in updates if uri == ENTRY_URI]

    def wait_count(self, count, visible):
        wait_until(lambda: (count, visible) in self.counts(), 20,
                   f"a launcher entry Update with count {count} and count-visible {visible}")


# An icon of `size` px whose pixel p is rgba(p), as the page sends it.
PX_JS = ("const px = (size, rgba) => ({size, rgba: Array.from({length: size * size * 4}, "
         "(_, i) => rgba(i >> 2)[i & 3])});\n")


def invoke(app, command, args):
    """Calls a command from the main page; {"ok": value} or {"error": text}."""
    return app.eval(f"{PX_JS}return await window.__BRIVEL__.core.invoke({command!r}, {args})"
                    ".then(value => ({ok: value}), error => ({error: String(error)}))")


# A pattern in which every channel of a pixel differs and pixels differ from each other, so that a
# swapped byte order, a premultiplied colour or rows read as columns all show. The same function
# runs in the page (PATTERN_JS) and here.
PATTERN_JS = "(p => [(p * 5) & 255, 0x38, (p * 11 + 7) & 255, 0x80 | (p & 0x7f)])"


def pattern(p):
    return [(p * 5) & 255, 0x38, (p * 11 + 7) & 255, 0x80 | (p & 0x7f)]


def argb_network(size):
    out = []
    for p in range(size * size):
        r, g, b, a = pattern(p)
        out += [a, r, g, b]
    return out


def argb_cardinals(size):
    out = []
    for p in range(size * size):
        r, g, b, a = pattern(p)
        out.append(a << 24 | r << 16 | g << 8 | b)
    return out


def tooltip(item):
    return item.prop("ToolTip")[2]


def pixmaps(item):
    return [(w, h, list(data)) for w, h, data in item.prop("IconPixmap")]


def ready(s):
    listener = Listener(s)
    app = s.launch()
    item = tray_item(app)
    app.wait_mounted()
    return app, item, listener


def set_labels(app):
    check_eq(invoke(app, "set_tray_labels", json.dumps({"open": "O", "quit": "Q", "one": "eine Erw\u00e4hnung",
                                                        "other": "{{ count }} Erw\u00e4hnungen, {{count}}"})),
             {"ok": None}, "set_tray_labels")


def launcher_count(s):
    app, item, listener = ready(s)
    for count, visible in ((12, True), (0, False), (4294967295, True)):
        check_eq(invoke(app, "set_badge", f"{{count: {count}}}"), {"ok": None}, f"set_badge {count}")
        listener.wait_count(count, visible)
    # A dock that starts later asks the entry itself, at the path the signal came from.
    update = [u for u in listener.heard("Update") if u["args"][0] == ENTRY_URI][-1]
    answer = bus_call(update["sender"], update["path"], LAUNCHER_ENTRY, "Query")
    check_eq(answer, [ENTRY_URI, {"count": 4294967295, "count-visible": True}], "Query after the last count")
    # The page sends its count with every badge it draws: docks hear only of a new one. Signals of
    # one sender arrive in order, so once 5 is heard a repeated count would have been too.
    for count in (4294967295, 5):
        check_eq(invoke(app, "set_badge", f"{{count: {count}}}"), {"ok": None}, f"set_badge {count} again")
    listener.wait_count(5, True)
    check_eq(listener.counts()[-3:], [(0, False), (4294967295, True), (5, True)], "the Updates after a repeated count")


def tray_image(s):
    app, item, listener = ready(s)
    before = len(listener.heard("NewIcon"))
    check_eq(invoke(app, "set_badge", f"{{count: 3, tray: px(32, {PATTERN_JS}), overlay: px(20, {PATTERN_JS})}}"),
             {"ok": None}, "set_badge with a tray image")
    wait_until(lambda: len(listener.heard("NewIcon")) > before, 20, "the tray item's NewIcon signal")
    got = pixmaps(item)
    check_eq([(w, h, len(data)) for w, h, data in got], [(32, 32, 32 * 32 * 4)], "the pixmap's size")
    check_eq(got[0][2][:8], argb_network(32)[:8], "the first two pixels, as A, R, G, B")
    check(got[0][2] == argb_network(32), "the pixmap holds the page's pixels as ARGB in network byte order")


def tooltip_follows_the_count(s):
    app, item, listener = ready(s)
    set_labels(app)
    for count, text in ((1, "eine Erw\u00e4hnung"), (12, "12 Erw\u00e4hnungen, 12"), (0, "Brivel")):
        check_eq(invoke(app, "set_badge", f"{{count: {count}}}"), {"ok": None}, f"set_badge {count}")
        check_eq(tooltip(item), text, f"tooltip for {count}")


def window_icon(s):
    app = s.launch()
    xid = app.wait_shown()
    app.wait_mounted()

    def icon():
        out = run(["xprop", "-id", str(xid), "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"])
        return [int(v) for v in out.split("=", 1)[1].split(",")] if "=" in out else []

    # The default icon's list, smallest first, until the page sets one.
    wait_for_value(lambda: icon()[:2], [16, 16], 20, "the default icons before the page sets one")
    check_eq(invoke(app, "set_app_icon", f"{{icon: px(128, {PATTERN_JS})}}"), {"ok": None}, "set_app_icon")
    wait_for_value(lambda: icon()[:2], [128, 128], 20, "a 128 px icon in _NET_WM_ICON")
    got = icon()
    check_eq(len(got), 2 + 128 * 128, "one 128 px icon, nothing else")
    check_eq(got[2:4], argb_cardinals(128)[:2], "the first two pixels, as ARGB cardinals")
    check(got[2:] == argb_cardinals(128), "_NET_WM_ICON holds the page's pixels")
    # An icon that does not match its size is left out; the answer is still null.
    check_eq(invoke(app, "set_app_icon", "{icon: {rgba: [], size: 1}}"), {"ok": None}, "set_app_icon, no bytes")
    check_eq(icon(), got, "the icon after a mismatched one")
    # Of icons set back to back (a user running through the picker), the last is the one that stays.
    answers = app.eval(PX_JS + "const send = (rgba) => "
                       "window.__BRIVEL__.core.invoke('set_app_icon', {icon: px(64, rgba)});\n"
                       f"return await Promise.all([send({PATTERN_JS}), send(() => [1, 2, 3, 255])]);")
    check_eq(answers, [None, None], "two icons set back to back")
    last = [64, 64, 0xFF010203]
    wait_for_value(lambda: icon()[:3], last, 20, "the second of two icons in _NET_WM_ICON")
    holds_for(lambda: icon()[:3] == last, 1, "the second icon staying")


def mismatched_tray_image(s):
    app, item, listener = ready(s)
    set_labels(app)
    check_eq(invoke(app, "set_badge", f"{{count: 2, tray: px(32, {PATTERN_JS})}}"), {"ok": None}, "a good image")
    first = pixmaps(item)
    check_eq(invoke(app, "set_badge", f"{{count: 5, tray: {{size: 32, rgba: px(32, {PATTERN_JS}).rgba.slice(1)}}}}"),
             {"ok": None}, "set_badge with a 4,095-byte image")
    listener.wait_count(5, True)
    check_eq(tooltip(item), "5 Erw\u00e4hnungen, 5", "tooltip after the mismatched image")
    check(pixmaps(item) == first, "the tray image stays the one before")


def colour_count(path, colour):
    out = run(["convert", str(path), "-format", "%c", "histogram:info:-"], timeout=20)
    return sum(int(n) for n, c in re.findall(r"^\s*(\d+):.*?(#[0-9A-Fa-f]{6})", out, re.M) if c.upper() == colour)


def xembed_image(s):
    """Where no watcher takes the item, the XEmbed icon in a plain tray shows the page's image,
    red as red: a swapped byte order would draw it blue."""
    start_trayer(s)
    app, item = hidden_start(s)
    wait_until(embedded, 20, "the icon to be embedded in trayer")
    tray_area = (0, 0, 300, 40)
    red = lambda: colour_count(screenshot(s.tmp / "tray.png", tray_area), "#E5383D")
    check(red() < 16, "the red of the page's image is in the tray before the page sends it")
    check_eq(invoke(app, "set_badge", "{count: 1, tray: px(32, () => [0xe5, 0x38, 0x3d, 0xff])}"), {"ok": None},
             "set_badge with a red image")
    wait_until(lambda: red() >= 400, 20, "the tray to draw the page's red image")


# (the "tray" argument as page code, the argument error)
MALFORMED = {
    "byte_out_of_range": ("{rgba: [1, 2, 3, 256], size: 1}",
                          "invalid args `tray` for command `set_badge`: invalid value: integer `256`, expected u8"),
    "one_element": ("[[1, 2, 3, 4]]",
                    "invalid args `tray` for command `set_badge`: invalid length 1, expected struct Icon with 2 elements"),
    "text": ("'icon'", "invalid args `tray` for command `set_badge`: invalid type: string \"icon\", expected struct Icon"),
}


def malformed_tray(s, row):
    tray, error = row
    app, item, listener = ready(s)
    set_labels(app)
    check_eq(invoke(app, "set_badge", f"{{count: 2, tray: px(32, {PATTERN_JS})}}"), {"ok": None}, "a good badge")
    listener.wait_count(2, True)
    first, text = pixmaps(item), tooltip(item)
    check_eq(invoke(app, "set_badge", f"{{count: 9, tray: {tray}}}"), {"error": error}, "the malformed call")
    check_eq(tooltip(item), text, "tooltip after the malformed call")
    check(pixmaps(item) == first, "the tray image after the malformed call")
    # Signals of one sender arrive in order: once the next call's count is heard, the malformed
    # call's would have been too.
    check_eq(invoke(app, "set_badge", "{count: 4}"), {"ok": None}, "the next call")
    listener.wait_count(4, True)
    check((9, True) not in listener.counts(), f"the malformed call reached the launcher: {listener.counts()}")


CASES = {
    "launcher_count": launcher_count,
    "tray_image": tray_image,
    "tooltip_follows_the_count": tooltip_follows_the_count,
    "window_icon": window_icon,
    "xembed_image": xembed_image,
    "mismatched_tray_image": mismatched_tray_image,
    **table("malformed_tray", MALFORMED, malformed_tray),
}

if __name__ == "__main__":
    main(CASES)
