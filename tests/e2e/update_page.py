"""The page's side of the update flow in the real program: a minute after the start the page asks
the shell, which finds an update on the case's own release host and keeps it; the title bar then
offers it with its version, and a click whose installation fails (no AppImage to replace) takes the
offer away with a notice."""

from harness import check, check_eq, geometry, main, run, wait_until
from update import NEW_VERSION, Release, binary

# The page's first check comes a minute after its start; a deadline, not a measurement.
FIRST_CHECK_DEADLINE = 100
FAILED = "Couldn't install the update. Brivel will try again later."

BUTTON_JS = """
const button = document.querySelector('.titlebar-update');
if (!button) return null;
const r = button.getBoundingClientRect();
return {title: button.title, text: button.textContent, icon: button.querySelector('.icon svg') !== null,
        x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)};
"""
TOASTS_JS = "return [...document.querySelectorAll('.toast')].map(t => t.textContent)"


def offer_and_failed_install(s):
    release = Release(s)
    release.offer(b"package bytes of the new version\n" * 100)
    # Without APPIMAGE every installation fails: the start-up task's, so the window shows, and the
    # one the button asks for.
    app = s.launch(binary=binary(), env=release.env(s, None))
    xid = app.wait_shown()
    app.wait_mounted()
    check_eq(app.eval("return document.querySelector('.titlebar-update')"), None, "the update button at start")

    button = wait_until(lambda: app.eval(BUTTON_JS), FIRST_CHECK_DEADLINE, "the title bar to offer the update")
    check_eq({k: button[k] for k in ("title", "text", "icon")},
             {"title": f"Restart Brivel to update to {NEW_VERSION}", "text": "Update", "icon": True},
             "the update button")

    # A real click, where the user would click: the button sits in the bar that drags the window.
    x, y, _, _ = geometry(xid)
    run(["xdotool", "mousemove", str(x + button["x"]), str(y + button["y"]), "click", "1"])
    wait_until(lambda: app.eval(TOASTS_JS) == [FAILED], 20, "the notice of the failed installation")
    check_eq(app.eval("return document.querySelector('.titlebar-update')"), None, "the update button after it")
    check(app.alive(), "the program runs on after the failed installation")


cases = {"offer_and_failed_install": offer_and_failed_install}

if __name__ == "__main__":
    main(cases)
