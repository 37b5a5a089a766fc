#!/usr/bin/env python3
"""The app's main process, signed in, paired and idle, beside a bare GTK 3
window with one WebKitGTK view showing a small page: the memory of each
(from /proc/<pid>/smaps_rollup) and their ratio.

Everything runs on a display, a session bus and loopback servers of its own:
Xvfb, dbus-daemon, the reference workspace server (tests/server) and a small
page server. The app signs in and pairs through a scripted browser that
submits the server's approval pages, as the app's GUI tests do.

Build first (Release, without sanitizers):
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build build/release --target brivanta bare_webview
Then:
  bench/app_memory.py [--build build/release] [--rounds 3] [--idle 20]
"""

import argparse
import ctypes
import http.server
import json
import os
import pathlib
import select
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
READY_LINE = "Brivanta: main window shown"
# At most this much of the bare window's memory, in a Release build.
GOALS = {"rss": 1.18, "private": 1.5}
SMALL_PAGE = b"<!doctype html><html><head><title>Small page</title></head><body><p>A small page.</p></body></html>"

# The desktop's default browser while the app runs: it submits the server's
# sign-in and pairing pages and hands the callback to the app.
BROWSER = ROOT / "tests" / "support" / "scripted_browser.py"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Failure(Exception):
    pass


def read_line(stream, what, limit):
    """The first line a child prints, within `limit` seconds."""
    deadline = time.monotonic() + limit
    data = b""
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise Failure(f"{what} printed nothing within {limit} s")
        chunk = os.read(stream.fileno(), 256)
        if not chunk:
            raise Failure(f"{what} ended before printing its first line")
        data += chunk
    return data.split(b"\n", 1)[0].decode()


def stop(process, grace=5):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def end_with_parent():
    """In a child before exec: a SIGTERM when this script ends."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def private_folder(path):
    path.mkdir(parents=True, exist_ok=True)
    path.chmod(0o700)
    return path


class Desktop:
    """Xvfb, a private session bus and the reference server."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.children = []
        try:
            self.start()
        except BaseException:
            self.close()
            raise

    def start(self):
        scratch = self.scratch
        read_end, write_end = os.pipe()
        self.xvfb = self.spawn(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end, "rb", buffering=0) as display:
            self.display = ":" + read_line(display, "Xvfb", 15)

        bus_folder = private_folder(scratch / "bus")
        (bus_folder / "bus.conf").write_text(BUS_CONFIG.replace("@DIR@", str(bus_folder)))
        self.bus = self.spawn(["dbus-daemon", f"--config-file={bus_folder / 'bus.conf'}", "--nofork",
                               "--print-address=1"], stdout=subprocess.PIPE,
                              stderr=open(bus_folder / "bus.log", "wb"))
        self.bus_address = read_line(self.bus.stdout, "dbus-daemon", 10)

        # The server ends when its standard input closes.
        self.server = self.spawn(["node", "server.mjs", "--port", "0", "--host", "127.0.0.1"],
                                 cwd=ROOT / "tests" / "server", stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        listening = read_line(self.server.stdout, "the reference server", 30)
        if not listening.startswith("LISTENING "):
            raise Failure(f"the reference server said {listening!r}")
        self.server_origin = f"http://127.0.0.1:{listening.split()[1]}"

    def spawn(self, argv, **options):
        # Each child ends with this script, even when it is killed.
        child = subprocess.Popen(argv, start_new_session=True, preexec_fn=end_with_parent, **options)
        self.children.append(child)
        return child

    def environment(self, home):
        folders = {name: private_folder(home / name) for name in ("home", "config", "data", "cache", "runtime")}
        env = {key: value for key, value in os.environ.items() if not key.startswith(("XDG_", "DBUS_", "WAYLAND"))}
        env.update({
            "DISPLAY": self.display,
            "GDK_BACKEND": "x11",
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "DBUS_SYSTEM_BUS_ADDRESS": self.bus_address,
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "HOME": str(folders["home"]),
            "XDG_CONFIG_HOME": str(folders["config"]),
            "XDG_DATA_HOME": str(folders["data"]),
            "XDG_CACHE_HOME": str(folders["cache"]),
            "XDG_RUNTIME_DIR": str(folders["runtime"]),
            "BRIVANTA_BRIDGE_DIR": str(private_folder(home / "bridge")),
        })
        return env

    def press(self, x, y, keysym):
        """A key press at (x, y) of the screen through XTest: without a
        window manager the keyboard goes to the window under the pointer."""
        x11 = ctypes.CDLL("libX11.so.6")
        xtst = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise Failure(f"cannot open the display {self.display}")
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(keysym.encode()))
        xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
        x11.XFlush(display)
        time.sleep(0.2)
        for down in (True, False):
            xtst.XTestFakeKeyEvent(display, code, down, 0)
            x11.XFlush(display)
            time.sleep(0.05)
        x11.XCloseDisplay(display)

    def close(self):
        for child in reversed(self.children):
            if child.stdin:
                child.stdin.close()
            stop(child)


class PageServer:
    """The small page the bare window shows, on loopback."""

    def __init__(self):
        class Page(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(SMALL_PAGE)))
                self.end_headers()
                self.wfile.write(SMALL_PAGE)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"

    def close(self):
        self.server.shutdown()


def memory(pid):
    """Rss, Pss, private (clean + dirty) and private dirty kB of a process, from
    smaps_rollup. Private clean pages of a library count as private only while
    no other process maps it: the dirty part is the one nothing can share."""
    fields = {}
    for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:]:
        name, value = line.split(":", 1)
        fields[name] = int(value.split()[0])
    threads = next(int(line.split()[1]) for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines()
                   if line.startswith("Threads:"))
    return {"rss": fields["Rss"], "pss": fields["Pss"],
            "private": fields["Private_Clean"] + fields["Private_Dirty"], "dirty": fields["Private_Dirty"],
            "threads": threads}


class Program:
    """A program with its output in a log file, which its lines are looked for in."""

    def __init__(self, desktop, argv, env, log):
        self.log = log
        with open(log, "wb") as out:
            self.process = desktop.spawn(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out)

    def wait_for(self, text, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if text in self.log.read_text(errors="replace"):
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise Failure(f"no {text!r} within {limit} s; the log:\n{self.log.read_text(errors='replace')}")

    def idle_memory(self, idle):
        """Waits `idle` seconds, then the median of three readings a second apart."""
        time.sleep(idle)
        readings = []
        for _ in range(3):
            if self.process.poll() is not None:
                raise Failure(f"the program ended; its log:\n{self.log.read_text(errors='replace')}")
            readings.append(memory(self.process.pid))
            time.sleep(1)
        # Kept beside the log for a look by mapping.
        shutil.copyfile(f"/proc/{self.process.pid}/smaps", self.log.with_suffix(".smaps"))
        return {key: statistics.median(r[key] for r in readings) for key in readings[0]}


def start_bare(desktop, page, build, scratch, cookies=None, name="bare"):
    """The bare window with its page (a PageServer or an address) loaded,
    given the cookie file `cookies` when there is one."""
    home = private_folder(scratch / name)
    argv = [str(build / "bench" / "bare_webview")] + (["--cookies", str(cookies)] if cookies else [])
    program = Program(desktop, argv + [getattr(page, "url", page)], desktop.environment(home), home / "bare.log")
    try:
        program.wait_for("loaded", 60)
    except BaseException:
        stop(program.process)
        raise
    return program


def measure_bare(desktop, page, build, scratch, idle):
    program = start_bare(desktop, page, build, scratch)
    try:
        return program.idle_memory(idle)
    finally:
        stop(program.process)


def start_paired_app(desktop, build, scratch, wrapper=()):
    """The app, signed in and paired through the scripted browser."""
    home = private_folder(scratch / "app")
    env = desktop.environment(home)
    brivanta = build / "bin" / "brivanta"
    settings = private_folder(home / "config" / "Brivanta")
    (settings / "defaults.json").write_text(json.dumps({"BvServerOrigin": desktop.server_origin}))
    applications = private_folder(home / "data" / "applications")
    (applications / "bench-browser.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Bench browser\nExec=" +
        shlex.join([sys.executable, str(BROWSER), str(brivanta), str(home / "browser.log")]) +
        " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n")
    (home / "config" / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/http=bench-browser.desktop\n"
        "x-scheme-handler/https=bench-browser.desktop\n")

    program = Program(desktop, list(wrapper) + [str(brivanta), "--print-ready", "--print-states"], env,
                      home / "brivanta.log")
    try:
        program.wait_for(READY_LINE, 90)
        program.wait_for("Brivanta: phase welcome", 90)
        time.sleep(0.5)
        # Return on the welcome screen presses its sign-in button.
        desktop.press(560, 400, "Return")
        program.wait_for("Brivanta: phase signedIn", 90)
        program.wait_for("Brivanta: pairing paired", 90)
    except BaseException:
        end_app(program)
        raise
    return program


LAST_WORKSPACE_KEY = "BvLastWorkspaceURL.v1"


def saved_workspace(home, folder):
    """The workspace page a signed-in app at `home` saved, and a copy in
    `folder` of its website data's cookie file, for the bare window to show
    the same page as the same user."""
    defaults = json.loads((home / "config" / "Brivanta" / "defaults.json").read_text())
    page = defaults.get(LAST_WORKSPACE_KEY)
    if not page or "/w/" not in page:
        raise Failure(f"the signed-in app saved no workspace page ({LAST_WORKSPACE_KEY}: {page!r})")
    found = sorted((home / "data").rglob("cookies.sqlite"))
    if len(found) != 1:
        raise Failure(f"expected one cookie file of the app's website data, found {found}")
    private_folder(folder)
    for part in found[0].parent.glob("cookies.sqlite*"):
        shutil.copy(part, folder / part.name)
    return page, folder / "cookies.sqlite"


def end_app(program):
    program.process.send_signal(signal.SIGTERM)
    try:
        program.process.wait(10)
    except subprocess.TimeoutExpired:
        stop(program.process)
    # The scripted browser's second start of the program has ended by now.


def measure_app(desktop, build, scratch, idle, wrapper):
    program = start_paired_app(desktop, build, scratch, wrapper)
    try:
        return program.idle_memory(idle)
    finally:
        end_app(program)


FIGURES = ("Rss", "Private_Clean", "Private_Dirty")


def by_mapping(smaps):
    """Rss and private kB of each mapped file (anonymous memory under its kind) in a saved smaps."""
    totals = {}
    name = None
    for line in smaps.read_text().splitlines():
        head = line.split(maxsplit=5)
        if len(head) >= 5 and "-" in head[0] and ":" not in head[0]:
            name = head[5].strip() if len(head) == 6 else "[anon]"
        elif line.split(":", 1)[0] in FIGURES:
            row = totals.setdefault(name, {"rss": 0, "private": 0})
            kb = int(line.split()[1])
            row["rss" if line.startswith("Rss:") else "private"] += kb
    return totals


def print_by_mapping(bare_smaps, app_smaps, rows):
    bare, app = by_mapping(bare_smaps), by_mapping(app_smaps)
    none = {"rss": 0, "private": 0}

    def extra(name, key):
        return app.get(name, none)[key] - bare.get(name, none)[key]

    names = sorted(set(bare) | set(app), key=lambda n: -extra(n, "rss"))
    print(f"\nBy mapping, last round (MB): {'Rss bare':>10}{'app':>8}{'app - bare':>12}"
          f"{'Private bare':>14}{'app':>8}{'app - bare':>12}")
    for name in names[:rows]:
        b, a = bare.get(name, none), app.get(name, none)
        print(f"  {name[-60:]:60}{mb(b['rss']):>8.1f}{mb(a['rss']):>8.1f}{mb(extra(name, 'rss')):>12.1f}"
              f"{mb(b['private']):>14.1f}{mb(a['private']):>8.1f}{mb(extra(name, 'private')):>12.1f}")


def mb(kb):
    return kb / 1024


def check_prerequisites(name, build):
    """Ends the benchmark `name` with what to do when the programs, tools or
    the reference server's modules it needs are missing."""
    for program in (build / "bin" / "brivanta", build / "bench" / "bare_webview"):
        if not program.exists():
            sys.exit(f"{name}: {program} is missing; build the brivanta and bare_webview targets first")
    for tool in ("Xvfb", "dbus-daemon", "node"):
        if not shutil.which(tool):
            sys.exit(f"{name}: {tool} is not installed; scripts/install-deps.sh installs it")
    if not (ROOT / "tests" / "server" / "node_modules").exists():
        sys.exit(f"{name}: run `npm ci` in tests/server first")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build" / "release")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of both measurements; medians are reported")
    parser.add_argument("--idle", type=float, default=20, help="seconds of idle before reading the memory")
    parser.add_argument("--app-wrapper", default="",
                        help="a command the app runs under, such as heaptrack (the figures are then the wrapper's)")
    parser.add_argument("--by-mapping", type=int, default=0, metavar="N",
                        help="also print the N mappings where the app holds most beyond the bare window "
                             "(Rss and private memory of each library, [heap] and [anon])")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder (logs, smaps) and print its path")
    args = parser.parse_args()
    build = args.build.resolve()
    check_prerequisites("app_memory", build)

    scratch_root = pathlib.Path(tempfile.mkdtemp(prefix="app-memory-"))
    bare, app = [], []
    page = PageServer()
    try:
        for round_number in range(args.rounds):
            scratch = private_folder(scratch_root / f"round-{round_number}")
            desktop = Desktop(scratch)
            try:
                bare.append(measure_bare(desktop, page, build, scratch, args.idle))
                app.append(measure_app(desktop, build, scratch, args.idle, shlex.split(args.app_wrapper)))
            finally:
                desktop.close()
            print(f"round {round_number + 1}: bare {mb(bare[-1]['rss']):.1f} MB, app {mb(app[-1]['rss']):.1f} MB RSS",
                  file=sys.stderr)
    except Failure as failure:
        sys.exit(f"app_memory: {failure}\n(scratch kept in {scratch_root})")
    finally:
        page.close()

    columns = (("Rss", "rss"), ("Pss", "pss"), ("Private", "private"), ("Dirty", "dirty"))
    print(f"{'':24}" + "".join(f"{title:>10}" for title, _ in columns) + f"{'threads':>9}"
          f"   (MB, median of {args.rounds})")
    medians = {}
    for name, readings in (("bare GTK + WebKit view", bare), ("app, signed in, paired", app)):
        medians[name] = {key: statistics.median(r[key] for r in readings) for key in readings[0]}
        row = medians[name]
        print(f"{name:24}" + "".join(f"{mb(row[key]):>10.1f}" for _, key in columns) + f"{row['threads']:>9.0f}")
    floor, ours = medians.values()
    print(f"{'app / bare':24}" + "".join(f"{ours[key] / floor[key]:>9.2f}x" for _, key in columns))
    print(f"{'app - bare':24}" + "".join(f"{mb(ours[key] - floor[key]):>10.1f}" for _, key in columns))
    # The goals of the lean-app work, beside the figures they are about.
    print(f"{'goal, app / bare':24}{GOALS['rss']:>9.2f}x{'':>10}{GOALS['private']:>9.2f}x")
    for key, title in (("rss", "Rss"), ("private", "Private")):
        ratio = ours[key] / floor[key]
        verdict = "met" if ratio <= GOALS[key] else f"missed by {mb(ours[key] - GOALS[key] * floor[key]):.1f} MB"
        print(f"  {title}: {ratio:.2f}x against at most {GOALS[key]:.2f}x: {verdict}")
    if args.by_mapping:
        last = scratch_root / f"round-{args.rounds - 1}"
        print_by_mapping(last / "bare" / "bare.smaps", last / "app" / "brivanta.smaps", args.by_mapping)
    if args.keep:
        print(f"logs in {scratch_root}", file=sys.stderr)
    else:
        shutil.rmtree(scratch_root, ignore_errors=True)


if __name__ == "__main__":
    main()
