"""Self-update at start and on the page's request, against a release host of the case's own on the
loopback interface (HTTPS with a certificate authority made for the case, packages signed by the
minisign tool with a key made for the case). The program under test is the AppImage-packaged test
build, which is the only one that trusts such a host."""

import base64
import fcntl
import json
import os
import re
import stat
import subprocess
import sys
import time
from pathlib import Path

from harness import (SHOW_TIMEOUT, Failure, Transient, check, check_eq, client_list, main, table, wait_until,
                     window_pid)

HERE = Path(__file__).resolve().parent
HOST = HERE / "release_host" / "release_host.py"
sys.path.insert(0, str(HOST.parent))
from release_host import black_hole  # noqa: E402
ARCH = os.uname().machine
NEW_VERSION = "0.17.0"
# The longest the start-up update may hold the main window back, as the update client defines it.
STARTUP_LIMIT = int(re.search(r"startup_limit = (\d+)s",
                              (HERE.parents[1] / "shell" / "update" / "limits.hpp").read_text())[1])
# The head of a type-2 AppImage: an ELF header with "AI" and the type at offset 8.
APPIMAGE_HEAD = b"\x7fELF\x02\x01\x01\x00AI\x02" + bytes(5)


def invoke_js(command, args="{}"):
    return (f"return await window.__BRIVEL__.core.invoke({command!r}, {args})"
            ".then(value => ({ok: value}), error => ({error: String(error)}))")


class Release:
    """The case's release host, its CA and its signing key."""

    def __init__(self, s):
        self.dir = s.tmp / "release"
        self.dir.mkdir()
        subprocess.run([sys.executable, str(HOST), "make-ca", str(self.dir)], check=True)
        self.pub, self.sec = self.dir / "key.pub", self.dir / "key.sec"
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", str(self.pub), "-s", str(self.sec)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = self.dir / "port"
        s.spawn_helper([sys.executable, str(HOST), "serve", str(self.dir), "--port-file", str(port_file)])
        wait_until(port_file.exists, 20, "the release host to listen")
        self.port = int(port_file.read_text())
        self.routes = {}

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def route(self, path, **route):
        self.routes[path] = route
        (self.dir / "routes.json").write_text(json.dumps(self.routes))

    def offer(self, package, version=NEW_VERSION):
        """A feed at /latest.json offering `package` (bytes) as `version`, signed with the key."""
        (self.dir / "package").write_bytes(package)
        subprocess.run(["minisign", "-S", "-s", str(self.sec), "-m", str(self.dir / "package"),
                        "-t", f"timestamp:{int(time.time())}\tversion:{version}"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        signature = base64.b64encode((self.dir / "package.minisig").read_bytes()).decode()
        feed = {"version": version, "notes": "test release", "pub_date": "2026-01-02T03:04:05Z",
                "platforms": {f"linux-{ARCH}-appimage": {"url": self.url("/package"), "signature": signature}}}
        self.route("/latest.json", body=json.dumps(feed))
        self.route("/package", body_file="package")

    def asked(self, path):
        log = self.dir / "requests.log"
        if not log.exists():
            return 0
        return sum(1 for line in log.read_text().splitlines() if json.loads(line)["path"] == path)

    def env(self, s, appimage, endpoint=None):
        env = s.env()
        env["BRIVEL_TEST_RELEASE_FEED"] = endpoint or self.url("/latest.json")
        env["BRIVEL_TEST_RELEASE_KEY"] = base64.b64encode(self.pub.read_bytes()).decode()
        env["BRIVEL_TEST_RELEASE_CA"] = str(self.dir / "ca.pem")
        if appimage is None:
            env.pop("APPIMAGE", None)
        else:
            env["APPIMAGE"] = str(appimage)
        return env


def binary():
    path = os.environ.get("BRIVEL_UPDATE_BIN")
    if not path:
        raise Failure("BRIVEL_UPDATE_BIN is not set; run the cases through ctest")
    return path


def windows_of(pid):
    try:
        return [w for w in client_list() if window_pid(w) == pid]
    except Transient:  # a window that went away while it was looked at
        return []


def old_appimage(s):
    apps = s.tmp / "apps"
    apps.mkdir()
    appimage = apps / "Brivel.AppImage"
    appimage.write_bytes(APPIMAGE_HEAD + b"# the installed version\n" + bytes(range(256)) * 64)
    appimage.chmod(0o755)
    return appimage


# A new "AppImage" that tells the case how it was started, and nothing more.
def successor_package(s):
    return (f"#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '{s.tmp}/restarted.tmp'\n"
            f"mv '{s.tmp}/restarted.tmp' '{s.tmp}/restarted'\n").encode()


def replaced_and_restarted(s, args):
    release = Release(s)
    appimage = old_appimage(s)
    package = successor_package(s)
    release.offer(package)
    app = s.launch(list(args), binary=binary(), env=release.env(s, appimage))
    # Until the old process ends, none of its windows may reach the screen.
    seen = set()
    deadline = time.monotonic() + SHOW_TIMEOUT
    while app.alive() and time.monotonic() < deadline:
        seen.update(windows_of(app.pid))
        time.sleep(0.05)
    check(not seen, f"the old process showed windows {sorted(seen)}")
    check(not app.alive(), "the old process did not end to restart")
    check_eq(app.proc.returncode, 0, "the old process's exit code")
    restarted = s.tmp / "restarted"
    wait_until(restarted.exists, 20, "the new AppImage to be started")
    check_eq(restarted.read_text().splitlines(), [str(appimage), *args], "the new process's path and arguments")
    check_eq(appimage.read_bytes(), package, "the AppImage's content")
    check_eq(stat.S_IMODE(appimage.stat().st_mode), 0o755, "the AppImage's mode")
    check_eq(sorted(p.name for p in appimage.parent.iterdir()), [appimage.name], "the AppImage's directory")
    check_eq((release.asked("/latest.json"), release.asked("/package")), (1, 1), "feed and package requests")


def read_only(directory):
    """Makes `directory` read-only for this process, root included; answers the undo."""
    if os.geteuid() == 0:
        subprocess.run(["mount", "--bind", str(directory), str(directory)], check=True)
        subprocess.run(["mount", "-o", "remount,bind,ro", str(directory)], check=True)
        return lambda: subprocess.run(["umount", str(directory)], check=True)
    directory.chmod(0o555)
    return lambda: directory.chmod(0o755)


def install_fails_in_read_only_directory(s):
    release = Release(s)
    appimage = old_appimage(s)
    before = appimage.read_bytes()
    release.offer(successor_package(s))
    undo = read_only(appimage.parent)
    try:
        app = s.launch(binary=binary(), env=release.env(s, appimage))
        app.wait_shown()
        check_eq(release.asked("/package"), 1, "package requests")
        check_eq(appimage.read_bytes(), before, "the old AppImage")
        check_eq(sorted(p.name for p in appimage.parent.iterdir()), [appimage.name], "the AppImage's directory")
        check(app.alive(), "the program runs on")
        check(not (s.tmp / "restarted").exists(), "no new process was started")
    finally:
        undo()


def window_shows_when_host_unresponsive(s, kind):
    release = Release(s)
    appimage = old_appimage(s)
    if kind == "black_hole":
        listener, fillers = black_hole()
        endpoint = f"https://127.0.0.1:{listener.getsockname()[1]}/latest.json"
    else:
        release.route("/latest.json", mode="silent")
        endpoint = release.url("/latest.json")
    app = s.launch(binary=binary(), env=release.env(s, appimage, endpoint))
    # The start-up check gives up within its bound, well inside this wait.
    app.wait_shown()
    check_eq(appimage.read_bytes()[:len(APPIMAGE_HEAD)], APPIMAGE_HEAD, "the old AppImage")


def window_shows_when_package_host_fails(s, route):
    """The feed offers an update whose package host then misbehaves: the start-up update gives up
    within its bound, the window shows, and nothing of the package is left."""
    release = Release(s)
    appimage = old_appimage(s)
    before = appimage.read_bytes()
    release.offer(successor_package(s) + b"#" * (1 << 20))
    release.route("/package", body_file="package", **route)
    started = time.monotonic()
    app = s.launch(binary=binary(), env=release.env(s, appimage))
    # The bound, plus what a start takes on a loaded machine.
    app.wait_shown(timeout=STARTUP_LIMIT + SHOW_TIMEOUT)
    print(f"the window showed after {time.monotonic() - started:.1f} s (bound {STARTUP_LIMIT} s)")
    check_eq(release.asked("/package"), 1, "package requests")
    check(app.alive(), "the program runs on")
    check_eq(appimage.read_bytes(), before, "the AppImage")
    check_eq(sorted(p.name for p in appimage.parent.iterdir()), [appimage.name], "the AppImage's directory")
    check(not (s.tmp / "restarted").exists(), "no new process was started")


def only_an_appimage_is_replaced(s, content):
    """APPIMAGE names a file that is no AppImage: a valid update leaves it as it is."""
    release = Release(s)
    apps = s.tmp / "apps"
    apps.mkdir()
    target = apps / "notes.txt"
    target.write_bytes(content)
    release.offer(successor_package(s))
    app = s.launch(binary=binary(), env=release.env(s, target))
    app.wait_shown()
    check_eq(release.asked("/package"), 1, "package requests")
    check_eq(target.read_bytes(), content, "the file APPIMAGE names")
    check_eq(sorted(p.name for p in apps.iterdir()), [target.name], "its directory")
    check(app.alive(), "the program runs on")
    check(not (s.tmp / "restarted").exists(), "no new process was started")


def leftovers_removed_at_start(s):
    """What killed installs left beside the AppImage is gone after the next start; files of other
    names, and one that a running install holds locked, stay."""
    release = Release(s)
    release.route("/latest.json", status=204)
    appimage = old_appimage(s)
    stale = [".Brivel.AppImage.update-Ab12Cd", ".Brivel.AppImage.update-x9Y8z7"]
    others = [".Brivel.AppImage.update-Ab12Cde", ".Brivel.AppImage.update-", "Brivel.AppImage.update-Ab12Cd",
              ".Other.AppImage.update-Ab12Cd", "notes.txt"]
    locked = ".Brivel.AppImage.update-L0cked"
    for name in stale + others + [locked]:
        (appimage.parent / name).write_bytes(b"part of a package" * 1000)
    with open(appimage.parent / locked, "rb") as holder:
        fcntl.flock(holder, fcntl.LOCK_EX)
        app = s.launch(binary=binary(), env=release.env(s, appimage))
        # The clean-up runs before the start-up check, which ends before the window shows.
        app.wait_shown()
        check_eq(release.asked("/latest.json"), 1, "feed requests")
        check_eq(sorted(p.name for p in appimage.parent.iterdir()), sorted([appimage.name, locked, *others]),
                 "the AppImage's directory")


def check_update_asks_the_feed_once(s):
    release = Release(s)
    release.offer(b"package bytes of the new version\n" * 100)
    # Without APPIMAGE the start-up task's installation fails, and the window shows.
    app = s.launch(binary=binary(), env=release.env(s, None))
    app.wait_shown()
    app.wait_mounted()
    at_start = release.asked("/latest.json")
    check_eq(app.eval(invoke_js("check_update")), {"ok": NEW_VERSION}, "the first check_update")
    check_eq(app.eval(invoke_js("check_update")), {"ok": NEW_VERSION}, "the second check_update")
    check_eq(release.asked("/latest.json") - at_start, 1, "feed requests of the two checks")
    # The kept update is taken by install_update, which fails here and so answers null; the next
    # check asks the feed again.
    check_eq(app.eval(invoke_js("install_update")), {"ok": None}, "install_update without APPIMAGE")
    check_eq(app.eval(invoke_js("install_update")), {"ok": None}, "install_update with nothing pending")
    check_eq(app.eval(invoke_js("check_update")), {"ok": NEW_VERSION}, "check_update after a failed install")
    check_eq(release.asked("/latest.json") - at_start, 2, "feed requests after the failed install")


def no_update_on_offer(s, version):
    release = Release(s)
    appimage = old_appimage(s)
    before = appimage.read_bytes()
    release.offer(successor_package(s), version=version)
    app = s.launch(binary=binary(), env=release.env(s, appimage))
    app.wait_shown()
    app.wait_mounted()
    check_eq(app.eval(invoke_js("check_update")), {"ok": None}, f"check_update with {version} on offer")
    check_eq(release.asked("/package"), 0, "package requests")
    check_eq(appimage.read_bytes(), before, "the AppImage")


def forged_package_is_not_installed(s):
    release = Release(s)
    appimage = old_appimage(s)
    before = appimage.read_bytes()
    release.offer(successor_package(s))
    (release.dir / "package").write_bytes(successor_package(s) + b"# one more line\n")
    app = s.launch(binary=binary(), env=release.env(s, appimage))
    app.wait_shown()
    check_eq(release.asked("/package"), 1, "package requests")
    check_eq(appimage.read_bytes(), before, "the AppImage")
    check(not (s.tmp / "restarted").exists(), "no new process was started")


cases = {}
cases.update(table("replaced_and_restarted", {"plain": (), "autostart": ("--autostart",)}, replaced_and_restarted))
cases["install_fails_in_read_only_directory"] = install_fails_in_read_only_directory
cases.update(table("host_unresponsive", {"black_hole": "black_hole", "silent": "silent"},
                   window_shows_when_host_unresponsive))
cases.update(table("package_host", {"silent": {"mode": "silent"}, "stalled": {"mode": "stall"},
                                    "trickling": {"mode": "trickle"},
                                    "endless": {"mode": "endless", "rate": 256 << 10}},
                   window_shows_when_package_host_fails))
cases.update(table("not_an_appimage", {"notes": b"shopping: milk, bread\n", "script": b"#!/bin/sh\necho hi\n",
                                       "elf_without_magic": b"\x7fELF\x02\x01\x01\x00" + bytes(8)},
                   only_an_appimage_is_replaced))
cases["leftovers_removed_at_start"] = leftovers_removed_at_start
cases["check_update_asks_the_feed_once"] = check_update_asks_the_feed_once
cases.update(table("no_update", {"equal": "0.16.1", "lower": "v0.16.0", "prerelease_of_running": "0.16.1-rc.1"},
                   no_update_on_offer))
cases["forged_package_is_not_installed"] = forged_package_is_not_installed

if __name__ == "__main__":
    main(cases)
