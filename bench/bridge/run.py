"""Round trips from the page to the shell and back, and delivery of events to a listening page:
Brivel against a bare WebKitGTK script-message-with-reply echo, in pairs in one run.

Each pair starts both programs afresh (in alternating order), waits until the program has settled,
and times totals over thousands of calls in the page: the page clock is coarsened to a millisecond,
so a total is the only honest figure. The commands are the bridge's smallest one and two that reach
desktop services (the tray texts into the live tray menu, a notification to a live server); the floor
carries a request of the same JSON length for each. Started by the bench_bridge target under
dbus-run-session and xvfb-run.
"""

import argparse
import base64
import json
import os
import select
import signal
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import (Failure, Session, Transient, process_tree,  # noqa: E402
                     start_sni_watcher, wait_until)
from pairs import ratio_line, run_pairs, wait_gone, wait_idle  # noqa: E402

PAIRS = 15
CALLS = 2000
NOTIFICATIONS = 500  # a live server draws each one; more would only measure its backlog
EVENTS = 1000

COMMANDS = [
    ("set_close_to_tray", {"on": True}, CALLS, 1.5),
    ("set_tray_labels", {"open": "Brivel öffnen", "quit": "Brivel beenden",
                         "one": "{{ count }} ungelesene Erwähnung", "other": "{{ count }} ungelesene Erwähnungen"},
     CALLS, 1.5),
    ("notify", {"title": "Ada", "body": "the build is green", "flash": False}, NOTIFICATIONS, 1.5),
]

# The same body runs in both pages; only `call` differs.
TIMING_JS = """
const args = {args};
for (let i = 0; i < 100; i++) await call({cmd}, args);
const t = performance.now();
for (let i = 0; i < {n}; i++) await call({cmd}, args);
return performance.now() - t;
"""

def timing_js(prelude, cmd, args, n):
    return prelude + TIMING_JS.replace("{args}", json.dumps(args)).replace("{cmd}", json.dumps(cmd)).replace(
        "{n}", str(n))


BRIVEL_PRELUDE = "const call = (cmd, args) => window.__BRIVEL__.core.invoke(cmd, args);\n"


class Floor:
    def __init__(self, binary, env):
        self.proc = subprocess.Popen([binary], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        if self.readline(60) != "ready":
            raise Failure("the floor did not load its page")

    def readline(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        return self.proc.stdout.readline().decode().strip() if ready else ""

    def eval(self, js):
        self.proc.stdin.write(base64.b64encode(js.encode()) + b"\n")
        self.proc.stdin.flush()
        line = self.readline(120)
        if not line:
            raise Failure("the floor gave no answer")
        answer = json.loads(line)
        if isinstance(answer, dict) and "error" in answer:
            raise Failure(f"the floor's page failed: {answer['error']}")
        return answer

    def close(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.proc.wait(15)


def events_ms(eval_js, emit):
    eval_js("""
        window.__ticks = 0;
        window.__ticksDone = new Promise((resolve) => window.__onTick = () => { if (++window.__ticks === %d) resolve(); });
        return true;""" % EVENTS)
    eval_js("window.__t0 = performance.now(); return true;")
    emit()
    return eval_js("await window.__ticksDone; return performance.now() - window.__t0;")


def measure(eval_js, prelude, emit, listen):
    figures = {cmd: eval_js(timing_js(prelude, cmd, args, n)) / n for cmd, args, n, _ in COMMANDS}
    listen()
    figures["events"] = events_ms(eval_js, emit)
    return figures


def brivel_round(session):
    app = session.launch()
    try:
        app.wait_mounted()
        wait_idle(app.pid)
        tree = process_tree(app.pid)
        figures = measure(
            app.eval, BRIVEL_PRELUDE,
            lambda: app.request({"op": "emit", "event": "tick", "payload": {"n": 1}, "repeat": EVENTS}),
            lambda: app.eval('await window.__BRIVEL__.event.listen("tick", () => window.__onTick()); return true;'))
    finally:
        app.terminate()
    wait_gone(tree)
    return figures


def floor_round(session, binary):
    floor = Floor(binary, session.env())
    try:
        wait_idle(floor.proc.pid)
        tree = process_tree(floor.proc.pid)
        figures = measure(floor.eval, "", lambda: floor.eval("emitTicks(); return true;"),
                          lambda: floor.eval('listen("tick", () => window.__onTick()); return true;'))
    finally:
        floor.close()
    wait_gone(tree)
    return figures


def start_desktop_services(session):
    """A tray host's watcher and a notification server, so that the tray texts and the notifications
    reach live services as they do on a desktop."""
    start_sni_watcher(session, session.tmp / "watcher.log")
    session.spawn_helper(["dunst"])
    wait_until(lambda: "true" in subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
         "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.Notifications"],
        capture_output=True, text=True).stdout, 30, "dunst to own its name")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brivel", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--pairs", type=int, default=PAIRS)
    args = parser.parse_args()
    os.environ["BRIVEL_BIN"] = args.brivel
    try:
        with Session() as session:
            start_desktop_services(session)
            pairs = run_pairs(args.pairs, lambda: brivel_round(session), lambda: floor_round(session, args.floor))
    except (Failure, Transient) as error:
        sys.exit(f"bench_bridge: {error}")

    for cmd, _, n, goal in COMMANDS:
        b = sorted(p[0][cmd] for p in pairs)
        f = sorted(p[1][cmd] for p in pairs)
        print(f"{cmd} round trip (total of {n} calls): Brivel {b[len(b) // 2] * 1000:.0f} us, "
              f"floor {f[len(f) // 2] * 1000:.0f} us")
        print(ratio_line(f"  {cmd} ratio", [b_ / f_ for b_, f_ in ((p[0][cmd], p[1][cmd]) for p in pairs)], goal))
    print(ratio_line(f"{EVENTS} events ratio", [p[0]["events"] / p[1]["events"] for p in pairs]))


if __name__ == "__main__":
    main()
