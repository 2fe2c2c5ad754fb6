"""The road between the pages and the shell: commands from both windows, the permission grant,
events, the drag attribute, the page object's safety checks, what the top frame may show, texts
with NUL characters, and web notifications."""

import json
import time

from harness import (MOUNTED_JS, check, check_eq, double_click, geometry, holds_for, main, pointer_drag, run,
                     wait_until, wmctrl)

ACL = "Command {} not allowed by ACL"


def invoke_js(command, args="{}"):
    """A page script that answers {"ok": value} or {"error": text} for one command."""
    return (f"return await window.__BRIVEL__.core.invoke({command!r}, {args})"
            ".then(value => ({ok: value}), error => ({error: String(error)}))")


def commands_from_both_windows(s):
    app = s.launch()
    app.wait_mounted()
    app.open_overlay()
    for window in ("main", "overlay"):
        check_eq(app.eval(invoke_js("set_close_to_tray", "{on: true}"), window=window), {"ok": None},
                 f"set_close_to_tray from {window}")
        check_eq(app.eval(invoke_js("notify_"), window=window), {"error": "Command notify_ not found"},
                 f"an unknown command from {window}")
    # A page channel travels as its reference; this platform refuses native sound with a clear text.
    check_eq(app.eval(invoke_js("share_audio_start", "{onData: new window.__BRIVEL__.core.Channel()}")),
             {"error": "not supported here"}, "share_audio_start with a page channel")
    # The grant: the overlay page may only use events; the main page no window placement.
    cases = [
        ("overlay", "plugin:window|minimize", {"error": ACL.format("plugin:window|minimize")}),
        ("overlay", "plugin:window|start_dragging", {"error": ACL.format("plugin:window|start_dragging")}),
        ("main", "plugin:window|set_position", {"error": ACL.format("plugin:window|set_position")}),
        ("main", "plugin:webview|set_webview_zoom", {"error": ACL.format("plugin:webview|set_webview_zoom")}),
        ("main", "plugin:autostart|enable", {"error": ACL.format("plugin:autostart|enable")}),
    ]
    for window, command, expected in cases:
        check_eq(app.eval(invoke_js(command), window=window), expected, f"{command} from {window}")
    # Listening is granted to both pages.
    for window in ("main", "overlay"):
        got = app.eval("return await window.__BRIVEL__.event.listen('ping', () => {})"
                       ".then(() => 'listening', e => String(e))", window=window)
        check_eq(got, "listening", f"plugin:event|listen from {window}")


def zoom(s):
    app = s.launch()
    app.wait_mounted()
    app.open_overlay()
    for window, factor, expected in [("main", 0.25, 0.5), ("main", 3, 2.0), ("overlay", 1.25, 1.25),
                                     ("main", 1, 1.0)]:
        check_eq(app.eval(invoke_js("set_zoom", f"{{factor: {factor}}}"), window=window), {"ok": None},
                 f"set_zoom {factor} from {window}")
        wait_until(lambda: app.window("main")["zoom"] == expected, 5,
                   f"the main page to be zoomed to {expected} after {factor}")
        check_eq(app.window("overlay")["zoom"], 1.0, "the overlay page's zoom")


def close_without_tray(s):
    app = s.launch()
    app.wait_mounted()
    xid = app.wait_shown()
    check_eq(app.eval(invoke_js("set_close_to_tray", "{on: false}")), {"ok": None}, "set_close_to_tray false")
    wmctrl(xid, "-ic", hex(xid))
    check_eq(app.wait_exit(), 0, "exit code after closing the main window")
    # The page's standing wait goes with the window, quietly.
    check("brivel events:" not in app.stderr(), f"the page's events complained as it closed: {app.stderr()}")


LISTEN_JS = """
window.__got = [];
const stop = await window.__BRIVEL__.event.listen(%r, e => window.__got.push(e.payload));
window.__stop = stop;
return true
"""

TRICKY = {"text": "</script><script>window.__pwned = 1</script>\u2028\"'`${x}\\", "n": [1, 2.5, None, True]}


def events(s):
    app = s.launch()
    app.wait_mounted()
    app.open_overlay()
    app.eval(LISTEN_JS % "x")
    app.eval(LISTEN_JS % "y", window="overlay")

    app.request({"op": "emit", "event": "x", "payload": TRICKY})
    wait_until(lambda: app.eval("return window.__got.length") == 1, 5, "the main page to receive x")
    check_eq(app.eval("return window.__got[0]"), TRICKY, "the payload as the page received it")
    check_eq(app.eval("return typeof window.__pwned"), "undefined", "the payload ran as script")

    # Only the pages that listen to an event get it; a target label narrows it further.
    app.request({"op": "emit", "event": "y", "payload": 1, "target": "main"})
    app.request({"op": "emit", "event": "y", "payload": 2, "target": "overlay"})
    wait_until(lambda: app.eval("return window.__got", window="overlay") == [2], 5,
               "the overlay page to receive only the event sent to it")
    check_eq(app.eval("return window.__got"), [TRICKY], "what the main page received")

    # A page's own emit reaches the other page's listeners; unlisten ends delivery.
    app.eval("await window.__BRIVEL__.core.invoke('plugin:event|emit', {event: 'y', payload: 'hi'}); return 1")
    wait_until(lambda: app.eval("return window.__got", window="overlay") == [2, "hi"], 5,
               "the overlay page to receive the main page's emit")
    app.eval("await window.__stop(); return 1", window="overlay")
    app.request({"op": "emit", "event": "y", "payload": 3})
    holds_for(lambda: app.eval("return window.__got", window="overlay") == [2, "hi"], 1.5,
              "no delivery after unlisten")


# Long lists of integers are written by the page object itself; every list must arrive as JSON.stringify
# would have sent it, whether the page object takes it (integers of any sign and size) or leaves it to
# JSON.stringify (a fraction, a hole, NaN, a text, a toJSON of its own, an object that is not plain),
# and the texts around a list taken must keep every character (the message is put together as UTF-8).
NUMBER_LISTS_JS = """
const long = (f, n = 2000) => Array.from({length: n}, (_, i) => f(i));
const edges = [0, -0, 9, 10, 99, 100, 999, 1000, -1, -1000, 2147483647, -2147483647, -2147483648, 2147483648, 2 ** 53];
const holed = long((i) => i);
delete holed[1500];
class Holder { constructor() { this.list = long((i) => i); } }
const cases = {
  bytes: long((i) => (i * 37) & 255),
  edges: long((i) => edges[i % edges.length]),
  exactly_long: long((i) => i, 1024),
  fraction_last: [...long((i) => i), 0.5],
  nan_inside: [...long((i) => i), NaN, 1],
  hole: holed,
  text_inside: [...long((i) => i), "7"],
  own_to_json: Object.assign(long((i) => i), {toJSON: () => "custom"}),
  not_plain: new Holder(),
  nested: {a: {b: {c: long((i) => i % 300)}}, d: [long((i) => i)], e: long((i) => -i), f: "x"},
  deep: JSON.parse('{"a":'.repeat(12) + "[]" + "}".repeat(12)),
  two_lists: {first: long((i) => i), middle: [1, 2], second: long((i) => 1000 - i)},
  text_around: {a: "Grüße ✓ 😀 \\"", b: long((i) => i % 256), c: "ß\\u0000€"},
};
cases.deep.a.a.a.a.a.a.a.a.a.a.a.a = long((i) => i);
window.__echo = {};
await window.__BRIVEL__.event.listen("echo", (e) => { window.__echo[e.payload.name] = e.payload.payload; });
for (const [name, payload] of Object.entries(cases))
  await window.__BRIVEL__.core.invoke("plugin:event|emit", {event: "echo", payload: {name, payload}});
const until = Date.now() + 10000;
while (Object.keys(window.__echo).length < Object.keys(cases).length && Date.now() < until)
  await new Promise((r) => setTimeout(r, 20));
return Object.keys(cases).filter((name) => JSON.stringify(window.__echo[name]) !== JSON.stringify(cases[name]));
"""


def long_number_lists(s):
    app = s.launch()
    app.wait_mounted()
    check_eq(app.eval(NUMBER_LISTS_JS), [], "the lists that arrived otherwise than JSON.stringify sends them")


def page_safety(s):
    app = s.launch()
    app.wait_mounted()
    # A frame inside the page has the message handler too, but not the page object's token. The
    # shell's answers come as the reply's error text.
    got = app.eval("""
        const frame = document.createElement('iframe');
        frame.srcdoc = '<p>frame</p>';
        document.body.append(frame);
        await new Promise(resolve => frame.onload = resolve);
        return await frame.contentWindow.webkit.messageHandlers.brivel
            .postMessage(JSON.stringify({cmd: 'set_zoom', args: {factor: 2}}))
            .then(answer => 'resolved: ' + answer, e => JSON.parse(e.message));
    """)
    check_eq(got, {"error": "command refused"}, "a command from a sub-frame")
    check("refused a command message" in app.stderr(), "the refused message was not logged")
    check_eq(app.window("main")["zoom"], 1.0, "zoom after the refused command")

    # Arguments beyond any real call's size or depth are refused with a clear error.
    big = app.eval(invoke_js("set_zoom", "{factor: 1, pad: 'x'.repeat(5 * 1024 * 1024)}"))
    check_eq(big, {"error": "command refused: arguments larger than 4 MiB"}, "an oversized call")
    deep = app.eval(invoke_js("set_zoom", "JSON.parse('[' .repeat(40) + ']'.repeat(40))"))
    check_eq(deep, {"error": "command refused: arguments nested deeper than 32 levels"}, "a deeply nested call")
    # The largest real call still goes through.
    icon = app.eval(invoke_js("set_app_icon", "{icon: {rgba: new Array(65536).fill(255), size: 128}}"))
    check("error" not in icon or "larger" not in icon["error"], f"the application icon call was refused: {icon}")

    # The window stays on the application's page.
    app.eval("setTimeout(() => { location.href = 'https://example.com/' }, 0); return 1")
    time.sleep(1)
    check_eq(app.eval("return location.origin + location.pathname"), "brivel://localhost/index.html",
             "the page after a navigation away")


def refusals(app, uri):
    """How many times the shell has logged that it kept `uri` out of a window."""
    return sum(1 for line in app.stderr().splitlines()
               if line.startswith("brivel: refused") and line.endswith(f": {uri}"))


ON_OWN_PAGE_JS = ("return location.origin === 'brivel://localhost' && typeof window.__BRIVEL__ === 'object' && "
                  + MOUNTED_JS.removeprefix("return "))

# Top-frame destinations away from the application, and whether the page survives the attempt
# untouched: a load that needs an answer is stopped before it replaces the page; an empty
# document replaces it at once, and the application's page is loaded again in its place.
AWAY = [
    ("about:blank", False),
    ("https://www.youtube-nocookie.com/embed/top", True),  # the origin frames may show
    ("https://example.com/", True),
]


def top_frame_stays(s):
    app = s.launch()
    app.wait_mounted()
    for target, kept in AWAY:
        app.eval("window.__mark = 'before'; return 1")
        seen = refusals(app, target)
        app.eval(f"setTimeout(() => {{ location.href = {json.dumps(target)} }}, 0); return 1")
        wait_until(lambda: refusals(app, target) > seen, 20, f"the shell to keep {target} out of the top frame")
        wait_until(lambda: app.eval(ON_OWN_PAGE_JS), 30, f"the application's page with its page object after {target}")
        check_eq(app.eval("return window.__mark === 'before'"), kept, f"the page untouched after {target}")


FRAMES_JS = """
for (const src of %s) {
    const frame = document.createElement('iframe');
    frame.src = src;
    document.body.append(frame);
}
return 1
"""


def frames_and_in_page(s):
    app = s.launch()
    app.wait_mounted()
    app.eval("window.__mark = 'before'; return 1")
    # Navigation inside the application's own page.
    check_eq(app.eval("location.hash = 'in-page'; await new Promise(r => setTimeout(r, 0)); return location.hash"),
             "#in-page", "the address after a fragment change")
    check_eq(app.eval("history.pushState({}, '', '/index.html?pushed'); return location.search"), "?pushed",
             "the address after a history entry")
    check_eq(app.eval("return window.__mark"), "before", "the page after navigating inside it")
    # Frames may show the empty document and the origin the policy lets the page embed. The shell
    # decides in the order it is asked, so once it has refused the top frame's later navigation
    # it has decided about the frames.
    allowed = ["about:blank", "https://www.youtube-nocookie.com/embed/framed"]
    later = "data:text/html,<p>later</p>"
    app.eval(FRAMES_JS % json.dumps(allowed))
    app.eval(f"setTimeout(() => {{ location.href = {json.dumps(later)} }}, 0); return 1")
    wait_until(lambda: refusals(app, later) == 1, 20, f"the shell to refuse {later} in the top frame")
    for uri in allowed:
        check_eq(refusals(app, uri), 0, f"refusals of a frame of {uri}")
    check_eq(app.eval("return window.__mark"), "before", "the page after the refused navigation")
    # Another document of the application's own still loads in the top frame.
    app.eval("setTimeout(() => { location.href = 'brivel://localhost/index.html?again' }, 0); return 1")
    wait_until(lambda: app.eval("return location.search === '?again' && " + MOUNTED_JS.removeprefix("return ")), 30,
               "the application's page at its new address")
    own = [line for line in app.stderr().splitlines() if line.startswith("brivel: refused") and ": brivel://" in line]
    check_eq(own, [], "refusals of the application's own addresses")


# Command names and error texts travel with their length: a NUL inside one does not end it.
NUL_CASES = [
    ("main", "set_zoom\x00", "Command set_zoom\x00 not found"),
    ("main", "no\x00such\x00command", "Command no\x00such\x00command not found"),
    ("main", "plugin:window|set_position\x00x", "Command plugin:window|set_position\x00x not allowed by ACL"),
    ("overlay", "plugin:window|minimize\x00", "Command plugin:window|minimize\x00 not allowed by ACL"),
]


def nul_in_names_and_errors(s):
    app = s.launch()
    app.wait_mounted()
    app.open_overlay()
    for window, command, error in NUL_CASES:
        check_eq(app.eval(invoke_js(command), window=window), {"error": error}, f"{command!r} from {window}")
    # A value keeps its NUL too, on the way out and back in.
    app.eval(LISTEN_JS % "nul")
    app.eval("await window.__BRIVEL__.core.invoke('plugin:event|emit', {event: 'nul', payload: 'a\\0b'}); return 1")
    wait_until(lambda: app.eval("return window.__got") == ["a\x00b"], 5, "the page to receive a payload with a NUL")


# Web notifications belong to the notification service, which no page may use: a page's
# notification shows nothing, asking for the permission answers "default" and it stays so.
NOTIFICATION_JS = """
const seen = {before: Notification.permission};
seen.requested = await Notification.requestPermission();
seen.called_back = await new Promise(resolve => Notification.requestPermission(resolve));
seen.after = Notification.permission;
seen.queried = (await navigator.permissions.query({name: 'notifications'})).state;
seen.notification = await new Promise(resolve => {
    const notification = new Notification('Brivel', {body: 'hello'});
    notification.onshow = () => resolve('shown');
    notification.onerror = () => resolve('not shown');
});
seen.finally = Notification.permission;
return seen;
"""


def web_notifications(s):
    app = s.launch()
    app.wait_mounted()
    app.open_overlay()
    expected = {"before": "default", "requested": "default", "called_back": "default", "after": "default",
                "queried": "prompt", "notification": "not shown", "finally": "default"}
    for window in ("main", "overlay"):
        check_eq(app.eval(NOTIFICATION_JS, window=window), expected, f"web notifications in {window}")


DRAG_JS = """
const bar = document.createElement('div');
bar.setAttribute('data-brivel-drag-region', '');
bar.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:60px;z-index:99;background:#333';
const button = document.createElement('button');
button.textContent = 'x';
button.style.cssText = 'position:absolute;right:0;top:0;width:60px;height:60px';
bar.append(button);
document.body.append(bar);
return true
"""


def drag_region(s):
    app = s.launch()
    app.wait_mounted()
    xid = app.wait_shown()
    app.eval(DRAG_JS)
    x, y, w, h = geometry(xid)

    # A press on the button inside the region neither moves nor maximizes.
    run(["xdotool", "mousemove", str(x + 370), str(y + 30), "mousedown", "1"])
    run(["xdotool", "mousemove", str(x + 470), str(y + 130)])
    run(["xdotool", "mouseup", "1"])
    time.sleep(0.5)
    check_eq(geometry(xid)[:2], (x, y), "the window position after a press on a button")

    # A press on the region itself moves the window with the pointer.
    pointer_drag((x + 100, y + 30), (150, 100))
    wait_until(lambda: geometry(xid)[:2] == (x + 150, y + 100), 5, "the window to follow the drag")

    # A double click on the region maximizes.
    nx, ny = geometry(xid)[:2]
    double_click((nx + 100, ny + 30))
    wait_until(lambda: app.window("main")["maximized"], 5, "a double click to maximize the window")


if __name__ == "__main__":
    main({
        "commands_from_both_windows": commands_from_both_windows,
        "zoom": zoom,
        "close_without_tray": close_without_tray,
        "events": events,
        "long_number_lists": long_number_lists,
        "page_safety": page_safety,
        "top_frame_stays": top_frame_stays,
        "frames_and_in_page": frames_and_in_page,
        "nul_in_names_and_errors": nul_in_names_and_errors,
        "web_notifications": web_notifications,
        "drag_region": drag_region,
    })
