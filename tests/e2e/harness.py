"""Drives the real Brivel executable on a private X server with a real window manager.

A case file hands `main` a dict of case name -> function(session). The test runner
(CTest) starts every case in its own `dbus-run-session -- xvfb-run -a ...`, so each
case has a bus and a display of its own; this module adds openbox, a temporary
home and configuration directory, launched copies of the program, the test probe
of the shell, and the X11 observations the cases assert on. Everything it starts
is killed when the case ends, whatever the outcome.
"""

import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

APP_ID = "com.tolvarenco.brivel"
SCREEN_W, SCREEN_H = 1920, 1080
DEFAULT_W, DEFAULT_H = 1280, 800
MIN_W, MIN_H = 940, 560
STATE_FILE = ".window-state.json"
STATE_KEYS = ["width", "height", "x", "y", "prev_x", "prev_y",
              "maximized", "visible", "decorated", "fullscreen"]

# The client has started and drawn its main view.
MOUNTED_JS = "return document.querySelector('[data-view=\"main\"]') !== null"
OVERLAY_MOUNTED_JS = "return document.querySelector('[data-view=\"overlay\"]') !== null"

# Deadlines, not measurements: generous enough for a loaded machine.
SHOW_TIMEOUT = 30
MOUNT_TIMEOUT = 30
EXIT_TIMEOUT = 15
# How long a window has to stay hidden before we believe it will not be shown.
SETTLE = 3.0

# Openbox's built-in placement centres new windows, which would hide whether the
# program centres its own window. With this configuration an unpositioned window
# lands in the top-left corner, and only a program-specified position is centred.
OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <placement><policy>Smart</policy><center>no</center></placement>
  <focus><focusNew>yes</focusNew></focus>
  <desktops><number>1</number></desktops>
</openbox_config>
"""


class Failure(AssertionError):
    pass


class Transient(Exception):
    """Something that may succeed if asked again later (the page still loading,
    a window that is not there yet)."""


class ProbeError(Transient):
    def __init__(self, message, broken=False):
        super().__init__(message)
        self.broken = broken  # the connection is unusable and has to be made again


class X11Error(Transient):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_eq(actual, expected, what):
    check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")


def wait_until(predicate, timeout, what, interval=0.1):
    """Polls until predicate() answers something truthy and returns it. Transient
    errors count as "not yet"; the last one is reported if time runs out."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
            last_error = None
        except Transient as error:
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout}s waiting for {what}{detail}")
        time.sleep(interval)


def wait_for_value(get, expected, timeout, what, interval=0.1):
    """Polls get() until it answers expected; reports the last answer if it never does."""
    seen = []

    def matches():
        seen[:] = [get()]
        return seen[0] == expected

    try:
        wait_until(matches, timeout, what, interval)
    except Failure as error:
        raise Failure(f"{error}: expected {expected!r}, last seen {seen[0] if seen else 'nothing'!r}") from None


def holds_for(predicate, duration, what, interval=0.2):
    """Checks that predicate() stays truthy for the whole duration."""
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        check(predicate(), f"{what} stopped holding")
        time.sleep(interval)


def run(argv, timeout=10):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise X11Error(f"{' '.join(map(str, argv))}: {result.stderr.strip() or result.returncode}")
    return result.stdout


# ---- X11 observations -------------------------------------------------------

def xprop(xid, prop):
    """The raw value text of one property of a window, or None when unset."""
    out = run(["xprop", "-id", str(xid), prop])
    if "not found" in out or "no such atom" in out:
        return None
    return out.split("=", 1)[1].strip() if "=" in out else out.split(":", 1)[1].strip()


def root_prop(prop):
    out = run(["xprop", "-root", prop])
    if "not found" in out or "no such atom" in out:
        return None
    return out.split("#", 1)[1].strip() if "#" in out else out.split("=", 1)[1].strip()


def _window_ids(text):
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", text or "")]


def client_list():
    """Top-level windows the window manager manages, oldest first."""
    return _window_ids(root_prop("_NET_CLIENT_LIST"))


def stacking_order():
    """Managed windows bottom to top."""
    return _window_ids(root_prop("_NET_CLIENT_LIST_STACKING"))


def active_window():
    ids = _window_ids(root_prop("_NET_ACTIVE_WINDOW"))
    return ids[0] if ids else None


def cardinals(xid, prop):
    value = xprop(xid, prop)
    return None if value is None else [int(v, 0) for v in value.split(",")]


def window_pid(xid):
    value = cardinals(xid, "_NET_WM_PID")
    return value[0] if value else None


def window_title(xid):
    value = xprop(xid, "_NET_WM_NAME")
    return None if value is None else json.loads(value)


def net_wm_state(xid):
    value = xprop(xid, "_NET_WM_STATE")
    return set(v.strip() for v in value.split(",")) if value else set()


def is_maximized(xid):
    return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= net_wm_state(xid)


def _xwininfo(xid):
    return run(["xwininfo", "-id", str(xid)])


def is_mapped(xid):
    """True when the window is on screen (mapped, and so is its frame)."""
    return "Map State: IsViewable" in _xwininfo(xid)


def window_exists(xid):
    try:
        _xwininfo(xid)
        return True
    except X11Error:
        return False


def geometry(xid):
    """(x, y, width, height) of the window's content on the screen. Space that GTK
    reserves for client-side shadows (_GTK_FRAME_EXTENTS) is not content."""
    info = _xwininfo(xid)

    def field(name):
        return int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))

    x, y = field("Absolute upper-left X"), field("Absolute upper-left Y")
    w, h = field("Width"), field("Height")
    left, right, top, bottom = cardinals(xid, "_GTK_FRAME_EXTENTS") or (0, 0, 0, 0)
    return (x + left, y + top, w - left - right, h - top - bottom)


def min_size(xid):
    hints = run(["xprop", "-id", str(xid), "WM_NORMAL_HINTS"])
    found = re.search(r"minimum size: (\d+) by (\d+)", hints)
    return (int(found.group(1)), int(found.group(2))) if found else None


def pointer_drag(start, delta, steps=5):
    """Presses the primary button at `start`, moves by `delta` in a few steps, releases."""
    x, y = start
    run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"])
    time.sleep(0.3)
    for step in range(1, steps + 1):
        run(["xdotool", "mousemove", str(x + delta[0] * step // steps), str(y + delta[1] * step // steps)])
        time.sleep(0.05)
    run(["xdotool", "mouseup", "1"])


def double_click(point):
    run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "--repeat", "2", "--delay", "80", "1"])


def wmctrl(xid, *args):
    """Asks the window manager, as a pager or the user would, to act on a window."""
    run(["wmctrl", "-i", "-r", hex(xid), *args])


def centred_position(width, height):
    return ((SCREEN_W - width) // 2, (SCREEN_H - height) // 2)


def check_centred(xid, what):
    x, y, w, h = geometry(xid)
    cx, cy = centred_position(w, h)
    check(abs(x - cx) <= 1 and abs(y - cy) <= 1,
          f"{what}: a {w}x{h} window at ({x}, {y}) is not centred (expected about ({cx}, {cy}))")


def colour_histogram(xid, path):
    """Pixel counts by colour ("#RRGGBB") of a screenshot of the window."""
    run(["import", "-window", str(xid), str(path)], timeout=20)
    out = run(["convert", str(path), "-format", "%c", "histogram:info:-"], timeout=20)
    counts = {}
    for count, colour in re.findall(r"^\s*(\d+):.*?(#[0-9A-Fa-f]{6})", out, re.M):
        counts[colour.upper()] = counts.get(colour.upper(), 0) + int(count)
    return counts


# ---- processes --------------------------------------------------------------

def parent_pid(pid):
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    # The command name is in parentheses and may itself hold spaces or parentheses.
    return int(stat.rsplit(")", 1)[1].split()[1])


def process_tree(root):
    """root and every process below it."""
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            ppid = parent_pid(int(entry.name))
            if ppid is not None:
                children.setdefault(ppid, []).append(int(entry.name))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def executable_of(pid):
    try:
        return os.path.realpath(f"/proc/{pid}/exe")
    except OSError:
        return None


def rollup_kib(pid, field):
    """A field of the process's smaps_rollup, in KiB; 0 once the process has gone."""
    try:
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return 0
    found = re.search(rf"^{field}:\s+(\d+) kB", text, re.M)
    return int(found.group(1)) if found else 0


def pss_kib(pid):
    return rollup_kib(pid, "Pss")


def anonymous_kib(pid):
    """A process's share of anonymous pages: its own memory, which unlike its PSS does not move when
    other processes that share WebKit's libraries come or go."""
    return rollup_kib(pid, "Pss_Anon")


def _kill_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


class Probe:
    """Client of the shell's test probe: one JSON request per line, one answer per line."""

    def __init__(self, path, timeout=20):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        try:
            self.sock.connect(str(path))
        except OSError as error:
            self.sock.close()
            raise ProbeError(f"cannot connect to the probe: {error}") from None
        self.stream = self.sock.makefile("rwb")

    def close(self):
        self.stream.close()
        self.sock.close()

    def request(self, message):
        try:
            self.stream.write(json.dumps(message).encode() + b"\n")
            self.stream.flush()
            line = self.stream.readline()
        except OSError as error:
            raise ProbeError(f"probe connection failed: {error}", broken=True) from None
        if not line:
            raise ProbeError("the probe closed the connection", broken=True)
        answer = json.loads(line)
        if not answer.get("ok"):
            raise ProbeError(f"probe refused {message.get('op')}: {answer.get('error')}")
        return answer.get("value")


class App:
    """One launched copy of the program."""

    def __init__(self, session, index, argv, env):
        self.session = session
        self.argv = argv
        self.probe_path = session.tmp / f"probe-{index}.sock"
        env = dict(env)
        env["BRIVEL_TEST_PROBE"] = str(self.probe_path)
        self.out_path = session.tmp / f"app-{index}.out"
        self.err_path = session.tmp / f"app-{index}.err"
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            # A session of its own so that cleanup can take the web processes too.
            self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=err, start_new_session=True)
        self.pid = self.proc.pid
        self._probe = None

    # -- the probe --

    def request(self, message):
        if self._probe is None:
            if not self.alive():
                raise Failure(f"the program exited with code {self.proc.returncode}")
            self._probe = Probe(self.probe_path)
        try:
            return self._probe.request(message)
        except ProbeError as error:
            if error.broken:
                self._drop_probe()
            raise

    def _drop_probe(self):
        if self._probe is not None:
            try:
                self._probe.close()
            except OSError:
                pass
            self._probe = None

    def eval(self, js, window="main"):
        return self.request({"op": "eval", "window": window, "js": js})

    def windows(self):
        return self.request({"op": "windows"})

    def window(self, label="main"):
        for record in self.windows():
            if record.get("label") == label:
                return record
        return None

    def main_xid(self, timeout=SHOW_TIMEOUT):
        """The X11 id of the main window, once the shell has created it."""
        return wait_until(lambda: (self.window("main") or {}).get("xid"), timeout,
                          "the main window to exist")

    def wait_shown(self, timeout=SHOW_TIMEOUT):
        xid = self.main_xid(timeout)
        wait_until(lambda: is_mapped(xid), timeout, "the main window to be shown")
        return xid

    def wait_settled(self, xid, timeout=10):
        """Waits until the shell has taken in the geometry the X server reports, so that
        what it saves or restores next is not an older one."""
        def shell_view():
            record = self.window("main") or {}
            return tuple(record.get(key) for key in ("x", "y", "width", "height"))
        wait_until(lambda: shell_view() == geometry(xid), timeout,
                   "the shell to see the window's new geometry")

    def wait_mounted(self, timeout=MOUNT_TIMEOUT):
        wait_until(lambda: self.eval(MOUNTED_JS), timeout, "the client to mount its main view")

    def open_overlay(self, timeout=MOUNT_TIMEOUT):
        """Creates the overlay window as the program would, and waits for its page to mount."""
        self.request({"op": "open", "label": "overlay"})
        wait_until(lambda: self.eval(OVERLAY_MOUNTED_JS, window="overlay"), timeout, "the overlay page to mount")

    def hidden(self):
        """The shell has the main window but nothing of it is on the screen. A window that
        was never shown need not have an X11 window yet (its xid is then 0)."""
        record = self.window("main")
        if record is None or record.get("visible") is not False:
            return False
        if record.get("xid") and is_mapped(record["xid"]):
            return False
        return not [w for w in client_list() if window_pid(w) == self.pid]

    def check_stays_hidden(self, what):
        """The main window stays hidden while the process lives on; checked from the moment
        the client has mounted and for a settling time after, because the start-up task
        would show the window some time after start."""
        self.wait_mounted()
        holds_for(lambda: self.alive() and self.hidden(), SETTLE,
                  f"{what}: the main window staying hidden while the program runs")

    # -- the process --

    def alive(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.argv[1:]} did not exit within {timeout}s") from None

    def terminate(self, sig=signal.SIGTERM):
        """Asks the program to end and answers its exit code."""
        self._drop_probe()
        self.proc.send_signal(sig)
        return self.wait_exit()

    def kill(self):
        self._drop_probe()
        _kill_group(self.pid)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            pass

    def logs(self, lines=40):
        parts = []
        for name, path in (("stdout", self.out_path), ("stderr", self.err_path)):
            text = path.read_text(errors="replace").splitlines()[-lines:]
            parts.append(f"--- {name} of {self.argv} (pid {self.pid}, exit "
                         f"{self.proc.returncode}) ---\n" + "\n".join(text))
        return "\n".join(parts)

    def stderr(self):
        return self.err_path.read_text(errors="replace")


class Session:
    """The world of one case: openbox, a temporary home, and the programs it launched."""

    def __init__(self, wayland=False):
        self.wayland = wayland
        for name in ("WAYLAND_DISPLAY" if wayland else "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "BRIVEL_BIN"):
            if not os.environ.get(name):
                raise Failure(f"{name} is not set; run the cases through ctest")
        self.binary = os.environ["BRIVEL_BIN"]
        self.tmp = Path(tempfile.mkdtemp(prefix="brivel-e2e-"))
        self.home = self.tmp / "home"
        self.config_home = self.home / ".config"
        self.config_dir = self.config_home / APP_ID
        self.config_home.mkdir(parents=True)
        self.apps = []
        self.helpers = []

    def __enter__(self):
        if self.wayland:
            return self  # the compositor is its own window manager
        rc = self.tmp / "openbox-rc.xml"
        rc.write_text(OPENBOX_RC)
        try:
            self.start_window_manager(["openbox", "--sm-disable", "--config-file", str(rc)])
        except BaseException:
            self.__exit__()
            raise
        return self

    def start_window_manager(self, argv, attempts=3, patience=20):
        # On a fully loaded machine openbox now and then ends or hangs before it takes the screen;
        # a fresh one then does.
        for _ in range(attempts):
            wm = self.spawn_helper(argv)
            deadline = time.monotonic() + patience
            while time.monotonic() < deadline and wm.poll() is None:
                try:
                    if root_prop("_NET_SUPPORTING_WM_CHECK"):
                        return
                except (Transient, subprocess.TimeoutExpired):
                    pass
                time.sleep(0.05)
            _kill_group(wm.pid)
            wm.wait()
            self.helpers.remove(wm)
        raise Failure(f"openbox did not manage the screen in {attempts} starts")

    def __exit__(self, *exc):
        for app in self.apps:
            app.kill()
        for helper in self.helpers:
            _kill_group(helper.pid)
            helper.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def spawn_helper(self, argv):
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        self.helpers.append(proc)
        return proc

    def env(self):
        env = dict(os.environ)
        # The program sees one display server, as in a session of that kind.
        env.pop("DISPLAY" if self.wayland else "WAYLAND_DISPLAY", None)
        env.pop("GDK_BACKEND", None)
        env["XDG_SESSION_TYPE"] = "wayland" if self.wayland else "x11"
        env["HOME"] = str(self.home)
        env["XDG_CONFIG_HOME"] = str(self.config_home)
        env["XDG_DATA_HOME"] = str(self.home / ".local/share")
        env["XDG_CACHE_HOME"] = str(self.home / ".cache")
        env["XDG_STATE_HOME"] = str(self.home / ".local/state")
        return env

    def launch(self, args=(), binary=None, env=None):
        app = App(self, len(self.apps), [binary or self.binary, *args], env or self.env())
        self.apps.append(app)
        return app

    # -- files in the configuration directory --

    @property
    def marker(self):
        return self.config_dir / "start-minimized"

    @property
    def state_file(self):
        return self.config_dir / STATE_FILE

    def make_marker(self, kind="file"):
        self.config_dir.mkdir(parents=True, exist_ok=True)
        if kind == "dir":
            self.marker.mkdir()
        elif kind == "file":
            self.marker.write_text("")

    def write_state(self, content):
        self.config_dir.mkdir(parents=True, exist_ok=True)
        if not isinstance(content, str):
            content = json.dumps(content)
        self.state_file.write_text(content)

    def read_state(self):
        """The saved record of "main", after checking that the file is whole and valid
        and that no temporary file was left beside it."""
        leftovers = [p.name for p in self.config_dir.iterdir()
                     if p.name != STATE_FILE and ("window-state" in p.name or p.name.startswith(".goutputstream"))]
        check(not leftovers, f"temporary files left beside {STATE_FILE}: {leftovers}")
        text = self.state_file.read_text()
        try:
            state = json.loads(text)
        except ValueError:
            raise Failure(f"{STATE_FILE} is not JSON: {text!r}") from None
        check(isinstance(state, dict) and list(state) == ["main"],
              f"{STATE_FILE} should hold the window \"main\" only: {text}")
        record = state["main"]
        check(isinstance(record, dict) and list(record) == STATE_KEYS,
              f"record keys should be {STATE_KEYS}: {text}")
        for key, low, high in (("width", 0, 2**32), ("height", 0, 2**32), ("x", -2**31, 2**31),
                               ("y", -2**31, 2**31), ("prev_x", -2**31, 2**31), ("prev_y", -2**31, 2**31)):
            value = record[key]
            check(type(value) is int and low <= value < high, f"{key} is not a valid integer: {text}")
        for key in STATE_KEYS[6:]:
            check(type(record[key]) is bool, f"{key} is not a boolean: {text}")
        return record


def state_record(width=DEFAULT_W, height=DEFAULT_H, x=100, y=100, maximized=False, visible=True):
    """A valid saved record of one window, keys in the order the program writes them."""
    return {"width": width, "height": height, "x": x, "y": y, "prev_x": x, "prev_y": y,
            "maximized": maximized, "visible": visible, "decorated": False, "fullscreen": False}


def table(prefix, rows, case):
    """One case per row: rows maps a row name to the data handed to case(session, data)."""
    return {f"{prefix}.{name}": (lambda session, data=data: case(session, data))
            for name, data in rows.items()}


class XServer:
    """A private Xvfb for one case. The server picks a free display number itself and reports
    it (-displayfd), so cases running at once, or servers left over from elsewhere, never
    meet on one display."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([pipe], [], [], 1)
                if ready:
                    chunk = pipe.read(16)
                    if not chunk:
                        break
                    number += chunk
        if not number.strip().isdigit():
            self.__exit__()
            raise Failure("Xvfb did not start")
        os.environ["DISPLAY"] = f":{number.strip().decode()}"
        os.environ.pop("XAUTHORITY", None)
        return self

    def __exit__(self, *exc):
        _kill_group(self.proc.pid)
        self.proc.wait()


class Compositor:
    """A private Weston in its headless backend for one case, as the compositor of a Wayland
    session: its own runtime directory and socket, no X server beside it (DISPLAY is unset). Started
    with its debug interface, through which the cases read its scene graph."""

    def __enter__(self):
        self.runtime = Path(tempfile.mkdtemp(prefix="brivel-wayland-"))
        os.chmod(self.runtime, 0o700)
        self.log = self.runtime / "weston.log"
        os.environ["XDG_RUNTIME_DIR"] = str(self.runtime)
        os.environ["WAYLAND_DISPLAY"] = "wayland-brivel"
        os.environ.pop("DISPLAY", None)
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", "--socket=wayland-brivel", "--idle-time=0", "--debug",
                 f"--width={SCREEN_W}", f"--height={SCREEN_H}"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        try:
            # The shell's panel is a client: once it shows, the compositor takes clients.
            wait_until(lambda: self.proc.poll() is None and "panel for output" in scene_graph(), 30,
                       "weston to start its shell")
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        _kill_group(self.proc.pid)
        self.proc.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)



def scene_graph():
    """What the case's Weston shows now, as its debug interface describes it."""
    try:
        return subprocess.run(["weston-debug", "scene-graph"], capture_output=True, text=True, timeout=10).stdout
    except subprocess.TimeoutExpired:
        return ""


def toplevels():
    """The top-level windows the compositor shows: [(pid, title, app id)]."""
    return [(int(pid), title, app_id) for pid, title, app_id in
            re.findall(r"role xdg_toplevel, PID (\d+),.*?top-level window '(.*?)' of (\S*?),", scene_graph())]


def main(cases, wayland=False):
    if sys.argv[1:] == ["--list"]:
        print("\n".join(cases))
        return
    if len(sys.argv) != 2 or sys.argv[1] not in cases:
        sys.exit(f"usage: {sys.argv[0]} --list | <case>; cases: {', '.join(cases)}")
    name = sys.argv[1]
    # CTest ends a case that runs too long with a signal; leave through the cleanup then.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: sys.exit(f"{name}: interrupted"))
    session = None
    try:
        with (Compositor() if wayland else XServer()), Session(wayland) as session:
            try:
                cases[name](session)
            except BaseException:
                traceback.print_exc()
                for app in session.apps:
                    print(app.logs(), file=sys.stderr)
                raise
    except (Failure, Transient) as error:
        sys.exit(f"FAIL {name}: {error}")
    print(f"PASS {name}")


# -- the tray on the session bus --

SNI_ITEM = "org.kde.StatusNotifierItem"
SNI_WATCHER = "org.kde.StatusNotifierWatcher"

# A StatusNotifierWatcher of the test's own: owns the watcher's name, takes every item that
# registers, and writes one line per registration ("<service> <sender>") to the file it is given.
SNI_WATCHER_SCRIPT = r"""
import sys
from gi.repository import Gio, GLib
log = open(sys.argv[1], "a", buffering=1)
XML = '''<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
</interface></node>'''
items = []
def call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        items.append(params.unpack()[0])
        log.write(f"{params.unpack()[0]} {sender}\n")
    invocation.return_value(None)
def prop(conn, sender, path, iface, name):
    return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0)}[name]
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.register_object("/StatusNotifierWatcher", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, prop, None)
def lost(*_):
    sys.exit(3)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                               lambda *_: log.write("owned\n"), lost)
GLib.MainLoop().run()
"""


# Debian's python3-gi serves Debian's interpreter, which need not be the one running the cases.
GI_PYTHON = "/usr/bin/python3"

# One call on the session bus, as a tray host makes it: reads a JSON request from argv[1] and
# prints the unpacked reply as JSON, or "ERROR <text>" and exits 1.
BUS_CALL_SCRIPT = r"""
import json, sys
from gi.repository import Gio, GLib
req = json.loads(sys.argv[1])
args = req.get("args")
if args is not None:
    args = [GLib.Variant("s", a["variant"]) if isinstance(a, dict) else a for a in args]
    params = GLib.Variant(req["signature"], tuple(args))
else:
    params = None
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
try:
    reply = bus.call_sync(req["name"], req["path"], req["iface"], req["method"], params, None,
                          Gio.DBusCallFlags.NONE, 10000, None)
except GLib.Error as error:
    print("ERROR " + error.message)
    sys.exit(1)
print(json.dumps(reply.unpack() if reply is not None else None,
                 default=lambda v: list(v) if isinstance(v, (bytes, bytearray)) else str(v)))
"""


def bus_call(name, path, iface, method, signature=None, args=None):
    proc = subprocess.run([GI_PYTHON, "-c", BUS_CALL_SCRIPT,
                           json.dumps({"name": name, "path": path, "iface": iface, "method": method,
                                       "signature": signature, "args": args})],
                          capture_output=True, text=True, timeout=30)
    if proc.returncode != 0:
        raise Failure(f"{method} on {name}{path}: {proc.stdout.strip()} {proc.stderr.strip()}")
    return json.loads(proc.stdout)


def start_sni_watcher(session, log_path):
    """Starts the test's watcher and waits until it owns the name; answers its process."""
    log_path = Path(log_path)
    log_path.touch()
    proc = session.spawn_helper([GI_PYTHON, "-c", SNI_WATCHER_SCRIPT, str(log_path)])
    wait_until(lambda: "owned" in log_path.read_text().split("\n"), 20, "the test's watcher to own its name")
    return proc


def stop_helper(session, proc):
    session.helpers.remove(proc)
    _kill_group(proc.pid)
    proc.wait()


class TrayItem:
    """Reads and drives a StatusNotifierItem and its dbusmenu the way a tray host does."""

    def __init__(self, bus_name, path="/StatusNotifierItem"):
        self.name = bus_name
        self.path = path

    def exists(self):
        return bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "NameHasOwner", "(s)", [self.name])[0]

    def prop(self, name):
        return bus_call(self.name, self.path, "org.freedesktop.DBus.Properties", "Get", "(ss)",
                        [SNI_ITEM, name])[0]

    def activate(self, method="Activate"):
        bus_call(self.name, self.path, SNI_ITEM, method, "(ii)", [0, 0])

    def menu_layout(self):
        """[(id, label), ...] of the menu's top level."""
        _, (_, _, children) = bus_call(self.name, self.prop("Menu"), "com.canonical.dbusmenu", "GetLayout",
                                       "(iias)", [0, 1, []])
        return [(child[0], child[1].get("label")) for child in children]

    def menu_labels(self):
        return [label for _, label in self.menu_layout()]

    def click_menu(self, label):
        for item_id, item_label in self.menu_layout():
            if item_label == label:
                bus_call(self.name, self.prop("Menu"), "com.canonical.dbusmenu", "Event", "(isvu)",
                         [item_id, "clicked", {"variant": ""}, 0])
                return
        raise Failure(f"no menu item {label!r} in {self.menu_labels()}")


def tray_item(app, timeout=SHOW_TIMEOUT):
    """The program's tray item, once it is on the bus."""
    item = TrayItem(f"{SNI_ITEM}-{app.pid}-1")
    wait_until(item.exists, timeout, "the tray item on the session bus")
    return item


def hidden_start(s):
    """The program started from the login entry with the marker: in the tray, its window hidden."""
    s.make_marker()
    app = s.launch(["--autostart"])
    item = tray_item(app)
    app.check_stays_hidden("started minimized")
    return app, item


# -- real tray hosts --

# One panel along the top of the screen holding only the system tray, which hosts both
# StatusNotifierItems (it is a watcher itself) and XEmbed icons. Preseeded, so the panel never
# asks its first-start question.
XFCE_PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""
XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"
PANEL_HEIGHT = 33


def spawn_with_env(session, argv, env):
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    session.helpers.append(proc)
    return proc


def start_xfce_panel(session):
    """xfconfd with the preseeded panel configuration, then the panel; answers once its tray
    watcher is on the bus."""
    channel_dir = session.config_home / "xfce4/xfconf/xfce-perchannel-xml"
    channel_dir.mkdir(parents=True, exist_ok=True)
    (channel_dir / "xfce4-panel.xml").write_text(XFCE_PANEL_XML)
    env = session.env()
    spawn_with_env(session, [XFCONFD], env)
    wait_until(lambda: name_has_owner("org.xfce.Xfconf"), 20, "xfconfd on the bus")
    spawn_with_env(session, ["xfce4-panel", "--disable-wm-check"], env)
    wait_until(lambda: name_has_owner(SNI_WATCHER), 30, "the panel's tray to watch for items")


def name_has_owner(name):
    return bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "NameHasOwner", "(s)", [name])[0]


def screenshot(path, area=None):
    """The screen (or `area`: x, y, width, height) as a PNG file."""
    run(["import", "-window", "root", str(path)], timeout=30)
    if area:
        x, y, w, h = area
        run(["convert", str(path), "-crop", f"{w}x{h}+{x}+{y}", "+repage", str(path)], timeout=30)
    return path


def changed_box(before, after):
    """The bounding box (x, y, width, height) of the pixels that differ between two
    screenshots of one size, or None when none does."""
    out = subprocess.run(["convert", str(before), str(after), "-compose", "difference", "-composite",
                          "-threshold", "0", "-format", "%@", "info:"],
                         capture_output=True, text=True, timeout=30).stdout
    m = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", out.strip())
    if not m:
        return None
    w, h, x, y = map(int, m.groups())
    return None if w == 0 or h == 0 else (x, y, w, h)


def content_box(path):
    """The bounding box of what differs from the image's corner colour (its background)."""
    out = subprocess.run(["convert", str(path), "-fuzz", "5%", "-trim", "-format", "%@", "info:"],
                         capture_output=True, text=True, timeout=30).stdout
    m = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", out.strip())
    if not m:
        return None
    w, h, x, y = map(int, m.groups())
    return None if w <= 1 or h <= 1 else (x, y, w, h)


def click(point, button=1):
    run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", str(button)])


def centre(box):
    x, y, w, h = box
    return x + w // 2, y + h // 2
