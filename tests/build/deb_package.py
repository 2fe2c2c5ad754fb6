"""The Debian package of a packaging build: made by cpack, checked by Debian's own tools, and its
program started from where the package puts it.

    deb_package.py <packaging build dir> [<build dir that must not be packaged>]

The packaging build is one configured for a package (package kind "deb", no test layers) and
already built. The second build, when given, is one made for the tests: cpack must refuse to make a
Debian package of it. Runs inside its own session bus (dbus-run-session), like the e2e cases; the X
server and the window manager come from the e2e harness.
"""

import gzip
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
import harness  # noqa: E402
from harness import Failure, check, check_eq  # noqa: E402

DESKTOP_ID = "com.tolvarenco.brivel"
PACKAGE = "brivel"

# Every file the package holds, with its mode; nothing else of the build may be in it.
FILES = {
    "usr/bin/Brivel": "-rwxr-xr-x",
    "usr/share/applications/Brivel.desktop": "-rw-r--r--",
    f"usr/share/metainfo/{DESKTOP_ID}.metainfo.xml": "-rw-r--r--",
    f"usr/share/icons/hicolor/32x32/apps/{DESKTOP_ID}.png": "-rw-r--r--",
    f"usr/share/icons/hicolor/128x128/apps/{DESKTOP_ID}.png": "-rw-r--r--",
    f"usr/share/icons/hicolor/256x256/apps/{DESKTOP_ID}.png": "-rw-r--r--",
    f"usr/share/doc/{PACKAGE}/copyright": "-rw-r--r--",
    f"usr/share/doc/{PACKAGE}/changelog.gz": "-rw-r--r--",
}


def sh(argv, timeout=600, ok=(0,), env=None, cwd=None):
    proc = subprocess.run([str(a) for a in argv], capture_output=True, text=True, timeout=timeout,
                          env=env, cwd=cwd)
    if proc.returncode not in ok:
        raise Failure(f"{' '.join(map(str, argv))} exited with {proc.returncode}:\n"
                      f"{proc.stdout[-4000:]}\n{proc.stderr[-4000:]}")
    return proc


def cache_value(build, name):
    found = re.search(rf"^{name}:[A-Z]+=(.*)$", (Path(build) / "CMakeCache.txt").read_text(), re.M)
    return found.group(1) if found else None


def make_package(build, out):
    proc = sh(["cpack", "-G", "DEB", "-B", out, "--config", Path(build) / "CPackConfig.cmake"])
    debs = sorted(Path(out).glob("*.deb"))
    check(len(debs) == 1, f"cpack should make one .deb, made {[d.name for d in debs]}:\n{proc.stdout}")
    return debs[0]


def check_refused(build, out):
    """A build made for the tests (test hook in, package kind not "deb") is never packaged."""
    proc = sh(["cpack", "-G", "DEB", "-B", out, "--config", Path(build) / "CPackConfig.cmake"], ok=range(256))
    check(proc.returncode != 0, f"cpack packaged the test build {build}:\n{proc.stdout}")
    check("brivel:" in proc.stdout + proc.stderr, f"cpack refused without saying why:\n{proc.stdout}{proc.stderr}")
    check(not list(Path(out).glob("*.deb")), f"a refused package was left in {out}")
    print(f"PASS cpack refuses the test build: {(proc.stdout + proc.stderr).strip().splitlines()[-1]}")


def check_control(deb, version, arch):
    def field(name):
        return sh(["dpkg-deb", "-f", deb, name]).stdout.strip()

    check_eq(deb.name, f"{PACKAGE}_{version}_{arch}.deb", "package file name")
    for name, expected in (("Package", PACKAGE), ("Version", version), ("Architecture", arch)):
        check_eq(field(name), expected, f"control field {name}")
    check(field("Maintainer"), "the control file names no maintainer")
    return {re.split(r"[\s(:]", dep.strip())[0] for dep in re.split(r"[,|]", field("Depends")) if dep.strip()}


def check_contents(deb):
    listing = sh(["dpkg-deb", "-c", deb]).stdout
    files = {}
    for line in listing.splitlines():
        mode, owner, _size, _day, _time, path = line.split(None, 5)
        check_eq(owner, "root/root", f"owner of {path}")
        if mode.startswith("d"):
            check_eq(mode, "drwxr-xr-x", f"mode of the folder {path}")
        else:
            files[path.removeprefix("./")] = mode
    check_eq(files, FILES, "files of the package and their modes")


def png_size(path):
    head = Path(path).read_bytes()[:24]
    check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def owning_package(path):
    """The installed package that holds a library. With merged /usr, dpkg knows a file under the
    folder its package put it in, which need not be the one the loader's cache names."""
    real = os.path.realpath(path)
    candidates = []
    for candidate in (path, real):
        candidates += [candidate, candidate.removeprefix("/usr"), "/usr" + candidate]
    for candidate in dict.fromkeys(candidates):
        proc = sh(["dpkg", "-S", candidate], ok=range(256))
        if proc.returncode == 0:
            return proc.stdout.split(":", 1)[0]
    raise Failure(f"no installed package holds {path}")


def check_unpacked(root, depends):
    program = root / "usr/bin/Brivel"
    # Each icon is as large as the folder it sits in says.
    for size in (32, 128, 256):
        icon = root / f"usr/share/icons/hicolor/{size}x{size}/apps/{DESKTOP_ID}.png"
        check_eq(png_size(icon), (size, size), f"size of {icon.relative_to(root)}")
    # The dependencies are the packages that hold the libraries the program loads.
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", sh(["readelf", "-d", program]).stdout)
    check(needed, "the program needs no shared library, which cannot be")
    cache = sh(["ldconfig", "-p"]).stdout
    owners = {}
    for soname in needed:
        found = re.search(rf"^\s*{re.escape(soname)} \(.*?\) => (\S+)$", cache, re.M)
        check(found, f"{soname} is not installed here")
        owners[soname] = owning_package(found.group(1))
    missing = {soname: owner for soname, owner in owners.items() if owner not in depends}
    check(not missing, f"Depends {sorted(depends)} lacks the packages of {missing}")
    changelog = gzip.decompress((root / f"usr/share/doc/{PACKAGE}/changelog.gz").read_bytes()).decode()
    check(changelog.startswith(f"{PACKAGE} ("), f"the changelog does not start with an entry of {PACKAGE}")
    print(f"PASS icons, {len(needed)} libraries' packages in Depends, changelog")


def check_with_debian_tools(deb, root):
    lintian = sh(["lintian", "--tag-display-limit", "0", deb], ok=range(256))
    report = (lintian.stdout + lintian.stderr).strip()
    errors = [line for line in report.splitlines() if line.startswith("E:")]
    check(not errors, "lintian reports errors:\n" + "\n".join(errors))
    print("PASS lintian without errors" + (f"; its other notes:\n{report}" if report else ""))

    entry = root / "usr/share/applications/Brivel.desktop"
    out = sh(["desktop-file-validate", entry]).stdout.strip()
    check(not out, f"desktop-file-validate {entry.name}:\n{out}")
    metainfo = root / f"usr/share/metainfo/{DESKTOP_ID}.metainfo.xml"
    sh(["appstreamcli", "validate", "--no-net", "--strict", metainfo])
    # The metainfo, the desktop entry it launches and the icons, as a software centre reads them.
    sh(["appstreamcli", "validate-tree", "--no-net", "--strict", root])
    print("PASS desktop-file-validate, appstreamcli validate and validate-tree")


def check_starts(root):
    """The unpacked program starts from its /usr/bin path on a desktop and shows its window."""
    program = root / "usr/bin/Brivel"
    with harness.XServer():
        os.environ["BRIVEL_BIN"] = str(program)
        with harness.Session() as session:
            env = session.env()
            # Whatever the program asks of the network at start fails at once: a test never reaches
            # the real release host.
            for name in ("https_proxy", "http_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "all_proxy"):
                env[name] = "http://127.0.0.1:9"
            env.pop("no_proxy", None)
            env.pop("NO_PROXY", None)
            app = session.launch(env=env)
            try:
                def shown():
                    if not app.alive():
                        raise Failure(f"the program exited with code {app.proc.returncode}")
                    return [w for w in harness.client_list()
                            if harness.window_pid(w) == app.pid and harness.is_mapped(w)]
                windows = harness.wait_until(shown, harness.SHOW_TIMEOUT, "the program's window to show")
                check_eq(harness.window_title(windows[0]), "Brivel", "title of the shown window")
                check_eq(harness.executable_of(app.pid), str(program), "the running executable")
                check_eq(app.terminate(signal.SIGTERM), 0, "exit code after SIGTERM")
            except BaseException:
                print(app.logs(), file=sys.stderr)
                raise
    print(f"PASS {program.relative_to(root)} starts and shows its window")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    test_build = Path(sys.argv[2]).resolve() if len(sys.argv) == 3 else None
    check_eq(cache_value(build, "BRIVEL_PACKAGE_KIND"), "deb", f"package kind of the packaging build {build}")
    version = cache_value(build, "CMAKE_PROJECT_VERSION")
    arch = sh(["dpkg", "--print-architecture"]).stdout.strip()

    work = Path(tempfile.mkdtemp(prefix="brivel-deb-"))
    try:
        if test_build:
            check_refused(test_build, work / "refused")
        deb = make_package(build, work / "out")
        depends = check_control(deb, version, arch)
        check_contents(deb)
        print(f"PASS {deb.name}: control fields, files and modes")
        root = work / "root"
        sh(["dpkg-deb", "-x", deb, root])
        check_unpacked(root, depends)
        check_with_debian_tools(deb, root)
        check_starts(root)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    # CTest ends a test that runs too long with a signal; leave through the cleanup then.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: sys.exit("deb_package: interrupted"))
    try:
        main()
    except Failure as error:
        sys.exit(f"FAIL: {error}")
