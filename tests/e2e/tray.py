"""The tray icon as a tray host sees it on the session bus: the StatusNotifierItem with its
tooltip and image, its dbusmenu menu and the texts the page sets, registration with a watcher
that comes before or after the program, and what a click and the menu do."""

import json
import subprocess

from harness import (hidden_start, SETTLE, bus_call, check, check_eq, holds_for, main, start_sni_watcher,
                     stop_helper, table, tray_item, wait_for_value, wait_until)


def set_tray_labels_js(open_, quit_, one, other, open_expr=None):
    args = (f"{{open: {open_expr or json.dumps(open_)}, quit: {json.dumps(quit_)}, "
            f"one: {json.dumps(one)}, other: {json.dumps(other)}}}")
    return (f"return await window.__BRIVEL__.core.invoke('set_tray_labels', {args})"
            ".then(value => ({ok: value}), error => ({error: String(error)}))")


def tooltip_text(item):
    icon_name, pixmaps, title, description = item.prop("ToolTip")
    return title


def item_at_start(s):
    app = s.launch()
    item = tray_item(app)
    check_eq(item.prop("ToolTip"), ["", [], "Brivel", ""], "tooltip right after start")
    check_eq(item.prop("Id"), "brivel", "item id")
    check_eq(item.prop("Status"), "Active", "status")
    check_eq(item.prop("ItemIsMenu"), False, "menu on a left click")
    pixmaps = item.prop("IconPixmap")
    check_eq([(w, h, len(data)) for w, h, data in pixmaps], [(32, 32, 32 * 32 * 4)], "icon pixmaps")
    check_eq(item.menu_labels(), ["Open Brivel", "Quit Brivel"], "menu labels")


def labels_follow_the_page(s):
    app = s.launch()
    item = tray_item(app)
    app.wait_mounted()
    answer = app.eval(set_tray_labels_js("Brivel \u00f6ffnen", "Brivel beenden", "Brivel \u2014 1 ungelesene Erw\u00e4hnung",
                                         "Brivel \u2014 {{ count }} ungelesene Erw\u00e4hnungen"))
    check_eq(answer, {"ok": None}, "set_tray_labels")
    wait_for_value(item.menu_labels, ["Brivel \u00f6ffnen", "Brivel beenden"], 10, "the German menu labels")
    check_eq(tooltip_text(item), "Brivel", "tooltip with no unread mention")


# (the open label as a page expression or text, the label a host reads)
BAD_TEXTS = {
    "empty": (json.dumps(""), ""),
    "a_megabyte": ("'x'.repeat(1 << 20)", "x" * 512 + "\u2026"),
    "control_characters": (json.dumps("a\nb\tc\u0000d\u0007e\u009b"), "a b cde"),
    "markup": (json.dumps("<b>bold</b> & <i"), "<b>bold</b> & <i"),
    "mnemonic_underscores": (json.dumps("_Open_Brivel"), "__Open__Brivel"),
}


def bad_text(s, row):
    expression, label = row
    app = s.launch()
    item = tray_item(app)
    app.wait_mounted()
    check_eq(app.eval(set_tray_labels_js(None, "Q", "<one>", "{{ count }} <&>", open_expr=expression)), {"ok": None},
             "set_tray_labels")
    wait_for_value(item.menu_labels, [label, "Q"], 10, "the menu labels")
    check_eq(tooltip_text(item), "Brivel", "tooltip")
    check(app.alive(), "the program ended")


# The tooltip's title is plain text to every host: what the page sends is what a host reads.
PLAIN_TITLES = {
    "ampersand": "Q&A \u2014 {{ count }} unread",
    "apostrophe": "Brivel'de {{ count }} bahsetme",
    "tags_and_entities": "<b>{{ count }}</b> &amp; &lt;",
}


def plain_title(s, other):
    app = s.launch()
    item = tray_item(app)
    app.wait_mounted()
    check_eq(app.eval(set_tray_labels_js("Open", "Quit", "one", other)), {"ok": None}, "set_tray_labels")
    check_eq(app.eval("return await window.__BRIVEL__.core.invoke('set_badge', {count: 3}).then(v => ({ok: v}))"),
             {"ok": None}, "set_badge")
    wait_for_value(lambda: tooltip_text(item), other.replace("{{ count }}", "3"), 10, "the tooltip title")


TOOLTIP_SIGNALS = ["NewToolTip", "PropertiesChanged"]
MENU_SIGNALS = ["ItemsPropertiesUpdated"]

# (what the page sends: set_tray_labels texts or a badge count, the signals a tray host hears from it)
SIGNAL_STEPS = [
    (("Auf", "Aus", "eins", "{{ count }} n"), MENU_SIGNALS),
    (("Auf", "Aus", "eins", "{{ count }} n"), []),
    (("Auf", "Aus", "uno", "{{ count }} m"), []),  # no unread mention: the tooltip reads "Brivel" all the same
    (("Open", "Aus", "uno", "{{ count }} m"), MENU_SIGNALS),
    (2, TOOLTIP_SIGNALS),
    (("Open", "Aus", "uno", "{{ count }} m"), []),
    (("Open", "Aus", "uno", "{{count}} m"), []),  # the same tooltip from the other placeholder
    (("Open", "Aus", "uno", "{{ count }} mentions"), TOOLTIP_SIGNALS),
    (("Open", "Quit", "uno", "{{ count }} mentions"), MENU_SIGNALS),
]


def signals_only_for_changes(s):
    """The page sends its tray texts again at every start and language choice: a host hears only of
    what it would show differently."""
    app = s.launch()
    item = tray_item(app)
    app.wait_mounted()
    check_eq(item.menu_labels(), ["Open Brivel", "Quit Brivel"], "the menu labels at start")  # as a host reads them
    owner = bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner", "(s)",
                     [item.name])[0]
    log = s.tmp / "signals.log"
    with open(log, "wb") as out:
        s.helpers.append(subprocess.Popen(["dbus-monitor", "--session", f"type='signal',sender='{owner}'"],
                                          stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                                          start_new_session=True))
    wait_until(lambda: log.stat().st_size > 0, 30, "dbus-monitor to start")

    def heard():
        return [line.split("member=")[1].split()[0] for line in log.read_text(errors="replace").splitlines()
                if line.startswith("signal ") and f"sender={owner} " in line and "path=/StatusNotifierItem" in line]

    expected = []
    for sent, signals in SIGNAL_STEPS:
        if isinstance(sent, int):
            answer = app.eval(f"return await window.__BRIVEL__.core.invoke('set_badge', {{count: {sent}}})"
                              ".then(value => ({ok: value}))")
        else:
            answer = app.eval(set_tray_labels_js(*sent))
        check_eq(answer, {"ok": None}, f"sending {sent}")
        expected += signals
        # Signals leave in order, so anything a step sent by mistake shows before the next step's.
        wait_until(lambda: len(heard()) >= len(expected), 10, f"the signals after {sent}")
    check_eq(heard(), expected, "the signals a tray host heard")
    check_eq(item.menu_labels(), ["Open", "Quit"], "the menu labels")
    check_eq(tooltip_text(item), "2 mentions", "the tooltip")


def watcher_after_start(s):
    app = s.launch()
    item = tray_item(app)
    log = s.tmp / "watcher.log"
    registered = lambda: [line.split()[0] for line in log.read_text().splitlines() if line != "owned"]
    watcher = start_sni_watcher(s, log)
    wait_for_value(registered, [item.name], 20, "the item to register with a watcher that came later")
    # A watcher that goes and comes back (a panel restarting) gets the item again.
    stop_helper(s, watcher)
    start_sni_watcher(s, log)
    wait_for_value(registered, [item.name, item.name], 20, "the item to register with the new watcher")


def watcher_before_start(s):
    log = s.tmp / "watcher.log"
    start_sni_watcher(s, log)
    app = s.launch()
    item = tray_item(app)
    wait_until(lambda: f"{item.name} " in log.read_text(), 20, "the item to register at start")


def activate_shows_the_window(s):
    app, item = hidden_start(s)
    # A middle click is the host's SecondaryActivate: not the left click that shows the window.
    item.activate("SecondaryActivate")
    item.activate("ContextMenu")
    holds_for(lambda: app.alive() and app.hidden(), SETTLE, "the window staying hidden after other clicks")
    item.activate()
    app.wait_shown()


def menu_open_shows_the_window(s):
    app, item = hidden_start(s)
    item.click_menu("Open Brivel")
    app.wait_shown()


def menu_quit_ends_with_zero(s):
    app = s.launch()
    item = tray_item(app)
    app.wait_shown()
    item.click_menu("Quit Brivel")
    check_eq(app.wait_exit(), 0, "exit code after Quit")


CASES = {
    "item_at_start": item_at_start,
    "labels_follow_the_page": labels_follow_the_page,
    **table("bad_text", BAD_TEXTS, bad_text),
    **table("plain_title", PLAIN_TITLES, plain_title),
    "signals_only_for_changes": signals_only_for_changes,
    "watcher_after_start": watcher_after_start,
    "watcher_before_start": watcher_before_start,
    "activate_shows_the_window": activate_shows_the_window,
    "menu_open_shows_the_window": menu_open_shows_the_window,
    "menu_quit_ends_with_zero": menu_quit_ends_with_zero,
}

if __name__ == "__main__":
    main(CASES)
