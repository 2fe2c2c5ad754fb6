"""The tray icon on real tray hosts: the Xfce panel's system tray (a StatusNotifierItem host)
and trayer (an XEmbed tray, for desktops without a watcher), clicked with the pointer."""

import json
import subprocess

from harness import (hidden_start, PANEL_HEIGHT, SCREEN_W, SNI_WATCHER, bus_call, centre, changed_box, check, check_eq, click,
                     content_box, main, run, screenshot, spawn_with_env, start_sni_watcher, start_xfce_panel,
                     stop_helper, table, tray_item, wait_until)


def registered_with_panel(item):
    items = bus_call(SNI_WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get", "(ss)",
                     [SNI_WATCHER, "RegisteredStatusNotifierItems"])[0]
    return any(item.name in entry for entry in items)


def icon_in_panel(s, area):
    """Where the one icon of a tray along the top edge is drawn."""
    return wait_until(lambda: content_box(screenshot(s.tmp / "tray.png", area)), 20, "the icon in the tray")


def xfce_click_shows_the_window(s):
    start_xfce_panel(s)
    app, item = hidden_start(s)
    wait_until(lambda: registered_with_panel(item), 20, "the panel to take the item")
    click(centre(icon_in_panel(s, (0, 0, SCREEN_W, PANEL_HEIGHT))))
    app.wait_shown()


def xfce_quit_from_the_menu(s):
    start_xfce_panel(s)
    app, item = hidden_start(s)
    wait_until(lambda: registered_with_panel(item), 20, "the panel to take the item")
    icon = icon_in_panel(s, (0, 0, SCREEN_W, PANEL_HEIGHT))
    # The menu opens under the icon; the window is hidden, so nothing else changes there.
    below = (0, PANEL_HEIGHT, 400, 200)
    before = screenshot(s.tmp / "before.png", below)
    click(centre(icon), button=3)
    menu = wait_until(lambda: changed_box(before, screenshot(s.tmp / "menu.png", below)), 20, "the tray menu")
    x, y, w, h = menu
    check(h >= 30, f"the menu should hold two items: {menu}")
    # "Quit Brivel" is the second of the two items of equal height.
    click((below[0] + x + w // 2, below[1] + y + h * 3 // 4))
    check_eq(app.wait_exit(), 0, "exit code after Quit Brivel")


def open_menu(s, icon, name):
    """Opens the tray menu with a right click and answers the screen box it was drawn in."""
    below = (0, PANEL_HEIGHT, 600, 200)
    before = screenshot(s.tmp / f"{name}-before.png", below)
    click(centre(icon), button=3)
    x, y, w, h = wait_until(lambda: changed_box(before, screenshot(s.tmp / f"{name}.png", below)), 20,
                            f"the tray menu ({name})")
    return below[0] + x, below[1] + y, w, h


def xfce_menu_follows_the_labels(s):
    start_xfce_panel(s)
    app, item = hidden_start(s)
    wait_until(lambda: registered_with_panel(item), 20, "the panel to take the item")
    icon = icon_in_panel(s, (0, 0, SCREEN_W, PANEL_HEIGHT))
    english = open_menu(s, icon, "english")
    run(["xdotool", "key", "Escape"])
    wait_until(lambda: not changed_box(s.tmp / "english-before.png",
                                       screenshot(s.tmp / "closed.png", (0, PANEL_HEIGHT, 600, 200))),
               20, "the menu to close")
    german = ("Brivel \u00f6ffnen \u2014 Fenster zeigen", "Brivel beenden \u2014 alle Fenster schlie\u00dfen")
    args = json.dumps({"open": german[0], "quit": german[1], "one": "eins", "other": "{{ count }}"})
    check_eq(app.eval(f"return await window.__BRIVEL__.core.invoke('set_tray_labels', {args})"
                      ".then(v => ({ok: v}), e => ({error: String(e)}))"), {"ok": None}, "set_tray_labels")
    wait_until(lambda: item.menu_labels() == list(german), 10, "the item's menu to carry the German labels")
    # The panel lays its menu out again for the longer labels: it has read them.
    relabelled = wait_until(lambda: (open_menu(s, icon, "german"), run(["xdotool", "key", "Escape"]))[0], 20,
                            "the relabelled menu")
    check(relabelled[2] > english[2] + 40,
          f"the menu should widen for the longer German labels: {english} -> {relabelled}")
    x, y, w, h = open_menu(s, icon, "german-again")
    click((x + w // 2, y + h * 3 // 4))
    check_eq(app.wait_exit(), 0, "exit code after the relabelled Quit item")


def trayer_windows():
    """The tree of trayer's panel window as xwininfo prints it."""
    ids = run(["xdotool", "search", "--name", "^panel$"]).split()
    return "\n".join(run(["xwininfo", "-tree", "-id", xid]) for xid in ids)


def start_trayer(s, height=32):
    spawn_with_env(s, ["trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height", str(height),
                       "--transparent", "false", "--tint", "0xffffff"], s.env())
    wait_until(lambda: run(["xdotool", "search", "--name", "^panel$"]).strip(), 20, "trayer's panel")


def embedded():
    # Named as the bus item's title names it.
    return '"Brivel"' in trayer_windows()


def trayer_click_shows_the_window(s):
    start_trayer(s)
    app, item = hidden_start(s)
    wait_until(embedded, 20, "the icon to be embedded in trayer")
    click(centre(icon_in_panel(s, (0, 0, 300, 40))))
    app.wait_shown()


def trayer_gives_way_to_a_watcher(s):
    start_trayer(s)
    app = s.launch()
    item = tray_item(app)
    wait_until(embedded, 20, "the icon to be embedded in trayer")
    log = s.tmp / "watcher.log"
    watcher = start_sni_watcher(s, log)
    wait_until(lambda: f"{item.name} " in log.read_text(), 20, "the item to register with the watcher")
    wait_until(lambda: not embedded(), 20, "the XEmbed icon to leave once a watcher has the item")
    stop_helper(s, watcher)
    wait_until(embedded, 20, "the XEmbed icon to come back when the watcher goes")
    check(app.alive(), "the program ended")


def pixels(path, box):
    """The RGB pixels of `box` (x, y, width, height) of an image, as rows of (r, g, b)."""
    x, y, w, h = box
    raw = subprocess.run(["convert", str(path), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True, timeout=30, check=True).stdout
    return [[tuple(raw[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]


# A 32-pixel tray image: blue, with its bottom four rows red where a badge would sit.
STRIPE = 4
TEST_IMAGE = [v for row in range(32) for _ in range(32) for v in ((255, 0, 0, 255) if row >= 32 - STRIPE else (0, 0, 255, 255))]


def near(colour, want):
    return all(abs(a - b) <= 60 for a, b in zip(colour, want))


def trayer_image_fits_the_slot(s, height):
    """In an XEmbed tray of any height the whole image is drawn, scaled to the height of the tray's
    row: square, its bottom rows (the badge's corner) included."""
    start_trayer(s, height)
    app = s.launch()
    tray_item(app)
    app.wait_mounted()
    wait_until(embedded, 20, "the icon to be embedded in trayer")
    area = (0, 0, 200, height + 8)
    badge = json.dumps({"count": 0, "tray": {"rgba": TEST_IMAGE, "size": 32}})

    def drawn():
        # Sent until it shows: the page sends its own image once it has started.
        app.eval(f"return await window.__BRIVEL__.core.invoke('set_badge', {badge})")
        box = content_box(screenshot(s.tmp / "tray.png", area))
        return box if box and near(pixels(s.tmp / "tray.png", box)[0][0], (0, 0, 255)) else None

    x, y, w, h = wait_until(drawn, 20, "the test image in the tray")
    rows = pixels(s.tmp / "tray.png", (x, y, w, h))
    check(w == h, f"the image should be drawn whole (square), is {w}x{h} at a tray height of {height}")
    check(w >= height - 8, f"the image should fill the slot, is {w}x{h} at a tray height of {height}")
    red_rows = sum(1 for row in rows if near(row[w // 2], (255, 0, 0)))
    expected = STRIPE * w / 32
    check(abs(red_rows - expected) <= 1.5 and near(rows[-1][-1], (255, 0, 0)),
          f"the bottom stripe should be drawn whole: {red_rows} red rows of {h}, expected about {expected:.1f}")
    screenshot(s.tmp / f"trayer-{height}.png", area)


CASES = {
    "xfce_click_shows_the_window": xfce_click_shows_the_window,
    "xfce_quit_from_the_menu": xfce_quit_from_the_menu,
    "xfce_menu_follows_the_labels": xfce_menu_follows_the_labels,
    "trayer_click_shows_the_window": trayer_click_shows_the_window,
    "trayer_gives_way_to_a_watcher": trayer_gives_way_to_a_watcher,
    **table("trayer_image_fits_the_slot", {str(h): h for h in (20, 24, 32, 48)}, trayer_image_fits_the_slot),
}

if __name__ == "__main__":
    main(CASES)
