"""Events on their way into a page: a burst keeps its order and arrives whole in both windows, events
that come while the page holds no wait reach it with its next one, a page that stops reading keeps
only the newest within the bound, a reload in the middle of a burst leaves the new page's events
working, and a page left idle past the web engine's own timers still gets its events."""

import time

from harness import ProbeError, check, check_eq, main, wait_for_value, wait_until

LISTEN_JS = """
window.__got = [];
await window.__BRIVEL__.event.listen(%r, e => window.__got.push(e.payload));
return true
"""

# The page emits `n` events to itself without awaiting any: its script runs on until every emit is
# sent, so the page cannot ask for events meanwhile. The first answers the page's standing wait, the
# rest wait in the shell for the page's next one.
BURST_JS = """
const invoke = window.__BRIVEL__.core.invoke;
const sent = [];
for (let i = 0; i < %d; i++) sent.push(invoke('plugin:event|emit', {event: %r, payload: i}));
%s
await Promise.all(sent);
return true
"""


def burst(app, event, n, then=""):
    return app.eval(BURST_JS % (n, event, then))


def burst_in_order(s):
    app = s.launch()
    app.wait_mounted()
    app.eval(LISTEN_JS % "burst")
    check(burst(app, "burst", 1000), "the burst to be sent")
    wait_until(lambda: app.eval("return window.__got.length") >= 1000, 10, "1,000 events to arrive")
    check_eq(app.eval("return window.__got"), list(range(1000)), "the events in the order they were sent")

    # Afterwards one event at a time still finds the page waiting.
    for n in range(3):
        app.request({"op": "emit", "event": "burst", "payload": {"after": n}})
        wait_until(lambda: app.eval("return window.__got.length") == 1001 + n, 5, f"event {n} after the burst")
    check_eq(app.eval("return window.__got.slice(1000)"), [{"after": 0}, {"after": 1}, {"after": 2}],
             "the events after the burst")


# Counts what arrives instead of keeping it: a hundred thousand payloads, each checked for its place.
COUNT_JS = """
window.__count = 0; window.__order = true;
await window.__BRIVEL__.event.listen(%r, e => {
  if (e.payload !== window.__count) window.__order = false;
  window.__count++;
});
return true
"""


def bursts_reach_both_windows(s):
    app = s.launch()
    app.wait_mounted()
    app.open_overlay()
    windows = ("main", "overlay")
    for n in (10_000, 100_000):
        event = f"burst{n}"
        for window in windows:
            app.eval(COUNT_JS % event, window=window)
        # Sent by the shell in one go, while neither page can ask for anything.
        app.request({"op": "emit", "event": event, "repeat": n, "numbered": True})
        for window in windows:
            wait_until(lambda: app.eval("return window.__count", window=window) >= n, 60,
                       f"{n:,} events to reach {window}")
            check_eq(app.eval("return [window.__count, window.__order]", window=window), [n, True],
                     f"the {n:,} events {window} received, and their order")
    check("events dropped" not in app.stderr(), "nothing dropped for a page that reads")


STALLED = 10  # seconds without asking after which the shell takes a page to have stopped reading
BOUND = 16 * 1024 * 1024  # bytes it then holds for it


def stopped_page_keeps_the_bound(s):
    app = s.launch()
    app.wait_mounted()
    app.eval(LISTEN_JS % "flood")
    app.request({"op": "emit", "event": "flood", "payload": "last read"})
    wait_until(lambda: app.eval("return window.__got") == ["last read"], 5, "the last event read")
    # The page stops reading as a page put away for later does: the answer to its standing wait goes
    # with the page that was, and it does not ask again.
    app.eval("window.dispatchEvent(new PageTransitionEvent('pagehide', {persisted: true})); return true")
    app.request({"op": "emit", "event": "flood", "payload": "taken by the held wait"})
    time.sleep(STALLED + 1)
    size = 1024 * 1024
    sent = 40
    for n in range(sent):
        app.request({"op": "emit", "event": "flood", "payload": f"{n:03d}" + "x" * (size - 3)})
    # Back from the cache, the page reads again: the newest events within the bound, the number of the
    # rest told once.
    app.eval("window.dispatchEvent(new PageTransitionEvent('pageshow', {persisted: true})); return true")
    wait_until(lambda: app.eval("return window.__got.length") > 1, 10, "the kept events to arrive")
    got = app.eval("return window.__got.slice(1).map(p => Number(p.slice(0, 3)))")
    kept = BOUND // (size + 20)
    check_eq(got, list(range(sent - kept, sent)), "the events kept for the page")
    wait_until(lambda: f"{sent - kept} events dropped while this page was not reading" in app.stderr(), 5,
               "the page to note how many events were dropped")
    app.request({"op": "emit", "event": "flood", "payload": "next"})
    wait_until(lambda: app.eval("return window.__got.at(-1)") == "next", 5, "an event afterwards")
    check(app.alive(), "the program to live on")


# WebKit lets go of the script context it hands over with page messages once nothing has crossed for
# ten seconds (checked every ten), and makes a new one for the next message. A page's standing wait
# for events is held across that.
IDLE = 22


def idle_past_engine_timers(s):
    app = s.launch()
    app.wait_mounted()
    app.eval(LISTEN_JS % "idle")
    got = lambda: app.eval("return window.__got")  # noqa: E731
    for round_ in range(3):
        app.request({"op": "emit", "event": "idle", "payload": f"before {round_}"})
        wait_until(lambda: got()[-1:] == [f"before {round_}"], 5, f"round {round_}: the first event")
        # Nothing crosses the bridge meanwhile; the page holds its next wait the whole time.
        time.sleep(IDLE)
        if round_ % 2 == 0:
            app.request({"op": "emit", "event": "idle", "payload": "x" * 100, "repeat": 20})
        else:  # the page's own command is the first message after the pause
            app.eval("window.__BRIVEL__.core.invoke('plugin:event|emit', {event: 'idle', payload: 'x'.repeat(100)});"
                     "return true")
        want = 20 if round_ % 2 == 0 else 1
        wait_until(lambda: got()[-want:] == ["x" * 100] * want, 10, f"round {round_}: the events after the pause")
        check(app.alive(), f"round {round_}: the program to live on")


def open_channel_ids_whole(s):
    app = s.launch()
    app.wait_mounted()
    channel = lambda: app.eval("return document.querySelector('.app-main').getAttribute('data-channel')")  # noqa
    # Signed 64-bit ids, most past what a script number holds exactly, as a number and as digits.
    for wide in [2**53 - 1, 2**53 + 1, 2**60 + 1, 2**63 - 1, -2**63]:
        for payload in (wide, str(wide)):
            app.request({"op": "emit", "event": "open_channel", "payload": payload})
            wait_for_value(channel, str(wide), 5, f"open_channel {payload!r} to open that channel")
            app.request({"op": "emit", "event": "open_channel", "payload": 1})
            wait_for_value(channel, "1", 5, "channel 1 between the cases")


def reload_drops_safely(s):
    app = s.launch()
    app.wait_mounted()
    # Each old page keeps its listener for "z", which writes through `window`: should the old page
    # go on reading after it is gone, its listener shows up in the new page's list.
    for round_ in range(5):
        app.eval("window.__old = true; return 1")
        app.eval(LISTEN_JS % "z")
        # The page leaves with most of the burst still queued for it in the shell.
        try:
            app.eval(BURST_JS.replace("await Promise.all(sent);", "") % (2000, "z", "location.reload();"))
        except ProbeError:
            pass  # the answer may go with the page
        wait_until(lambda: app.eval("return window.__old === undefined"), 30, f"round {round_}: the reload")
        app.wait_mounted()
        app.eval(LISTEN_JS % "z")
        fresh = [f"fresh {round_}.{n}" for n in range(3)]
        for payload in fresh:
            app.request({"op": "emit", "event": "z", "payload": payload})
        wait_until(lambda: fresh[-1] in app.eval("return window.__got"), 5,
                   f"round {round_}: the new page to receive its events")
        check_eq(app.eval("return window.__got"), fresh, f"round {round_}: what the new page received")
    check(app.alive(), "the program to live on")


if __name__ == "__main__":
    main({
        "burst_in_order": burst_in_order,
        "bursts_reach_both_windows": bursts_reach_both_windows,
        "stopped_page_keeps_the_bound": stopped_page_keeps_the_bound,
        "reload_drops_safely": reload_drops_safely,
        "open_channel_ids_whole": open_channel_ids_whole,
        "idle_past_engine_timers": idle_past_engine_timers,
    })
