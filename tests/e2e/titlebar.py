"""The main view's own title bar in the real window: it is there, its buttons act on the window,
and the bar moves and maximizes the window like a native one."""

import time

from harness import check, check_eq, double_click, geometry, is_mapped, main, pointer_drag, run, wait_until

RECT_JS = """
const element = document.querySelector(%r);
if (!element) return null;
const r = element.getBoundingClientRect();
return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2), Math.round(r.width), Math.round(r.height)];
"""


def screen_point(app, xid, selector):
    """The centre of a page element in screen coordinates (the page fills the frameless window)."""
    rect = wait_until(lambda: app.eval(RECT_JS % selector), 10, f"{selector} in the page")
    x, y, _, _ = geometry(xid)
    return x + rect[0], y + rect[1]


def click(point):
    run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"])


def shows_titlebar(s):
    app = s.launch()
    app.wait_mounted()
    app.wait_shown()
    bar = app.eval("""
        const bar = document.querySelector('.titlebar');
        if (!bar) return null;
        const name = bar.querySelector('.titlebar-name');
        const buttons = [...bar.querySelectorAll('.titlebar-btn')];
        return {
            height: Math.round(bar.getBoundingClientRect().height),
            drag: bar.hasAttribute('data-brivel-drag-region') && !!name && name.hasAttribute('data-brivel-drag-region'),
            buttons: buttons.map(b => [b.className, b.title]),
        };
    """)
    check(bar is not None, "the main view has no title bar")
    check(bar["height"] > 0, f"the title bar is not drawn: {bar}")
    check(bar["drag"], "the title bar and its name element carry the drag attribute")
    check_eq(bar["buttons"], [["titlebar-btn", "Minimise"], ["titlebar-btn", "Maximise"],
                              ["titlebar-btn close", "Close"]], "the title bar's buttons")


def close_button(s):
    app = s.launch()
    app.wait_mounted()
    xid = app.wait_shown()
    # Close-to-tray is on: the window hides and the program keeps running.
    click(screen_point(app, xid, ".titlebar-btn.close"))
    wait_until(lambda: not is_mapped(xid), 10, "the close button to hide the window")
    time.sleep(0.5)
    check(app.alive(), "the program ended although close-to-tray is on")

    # Off: the same button ends the program with 0.
    check_eq(app.eval("return await window.__BRIVEL__.core.invoke('set_close_to_tray', {on: false})"), None,
             "set_close_to_tray false")
    second = s.launch()
    check_eq(second.wait_exit(), 0, "exit code of the second launch")
    wait_until(lambda: is_mapped(xid), 10, "the second launch to bring the window back")
    click(screen_point(app, xid, ".titlebar-btn.close"))
    check_eq(app.wait_exit(), 0, "exit code after the close button with close-to-tray off")


def drag_and_double_click(s):
    app = s.launch()
    app.wait_mounted()
    xid = app.wait_shown()
    x, y, _, _ = geometry(xid)
    pointer_drag(screen_point(app, xid, ".titlebar-name"), (-100, 80))
    wait_until(lambda: geometry(xid)[:2] == (x - 100, y + 80), 5, "the window to follow a drag on the title bar")

    double_click(screen_point(app, xid, ".titlebar-name"))
    wait_until(lambda: app.window("main")["maximized"], 5, "a double click on the title bar to maximize")


if __name__ == "__main__":
    main({
        "shows_titlebar": shows_titlebar,
        "close_button": close_button,
        "drag_and_double_click": drag_and_double_click,
    })
