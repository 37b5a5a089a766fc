#!/usr/bin/env python3
"""Start to first frame, to page loaded and to page drawn: the app beside a
bare GTK 3 window with one WebKitGTK view loading the same page, each started
N times, in one run; the median of each and their ratio, for a returning user
and for a new one.

- Returning user: signed in and paired once through the scripted browser
  before the runs; the app then opens the saved workspace page (/w/acme) with
  the session cookie of its website data, and the bare window loads the same
  page with a copy of that cookie file.
- New user: never signed in. The app asks for its start page (/app), which
  the server sends to its sign-in page (/login); the app shows its welcome
  screen instead. The bare window loads /app and shows /login.

"Start" is the moment before the program is spawned. The lines each prints:
- first frame: the window's first frame with its content ("Brivanta: first
  frame drawn" under --print-states; "first frame drawn" from the bare one);
- page loaded: the first page's outcome ("Brivanta: phase signedIn" or
  "Brivanta: phase welcome": the page finished loading and the model chose
  its screen; "loaded" from the bare one);
- page drawn: the first frame that shows it ("Brivanta: page drawn"; "page
  drawn" from the bare one): for a web page, a frame at or after the load in
  which the view's area, read back from the display, is no longer one plain
  colour; for the app's welcome screen, the first frame drawn with it.
A warm-up start of each comes first and is not counted, so the figures leave
out a cold page cache.

Everything runs on a display, a session bus and loopback servers of its own
(Xvfb, dbus-daemon, the reference workspace server in tests/server), as in
bench/app_memory.py.

Build first (Release or RelWithDebInfo, without sanitizers):
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build build/release --target brivanta bare_webview
Then:
  bench/app_startup.py [--build build/release] [--runs 10] [--cpus 2,3]
"""

import argparse
import json
import os
import pathlib
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from app_memory import (Desktop, Failure, check_prerequisites, end_app, private_folder, saved_workspace,
                        start_paired_app, stop)

ROOT = pathlib.Path(__file__).resolve().parent.parent
# At most this many times the bare window's figure: the first frame waits
# for little more than the window itself (the app makes its web view once
# that frame is drawn); the page is drawn sooner than in the bare window.
GOALS = {"first frame": 1.15, "page drawn": 0.95}
MARKS = ("first frame", "page loaded", "page drawn")
BARE_LINES = {"first frame": "first frame drawn", "page loaded": "loaded", "page drawn": "page drawn"}


def app_lines(phase):
    return {"first frame": "Brivanta: first frame drawn", "page loaded": f"Brivanta: phase {phase}",
            "page drawn": "Brivanta: page drawn"}


def says(line, wanted):
    """A state line may carry its message after a colon."""
    return line == wanted or line.startswith(wanted + ": ")


def time_lines(desktop, argv, env, lines, limit, log):
    """Seconds from spawning `argv` to the first line of each of `lines`
    (mark → line) on its standard output; the program is then ended."""
    with open(log, "ab") as errors:
        started = time.monotonic()
        process = desktop.spawn(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=errors)
    seen = {}
    try:
        pending = b""
        while len(seen) < len(lines):
            left = started + limit - time.monotonic()
            if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
                missing = [line for mark, line in lines.items() if mark not in seen]
                raise Failure(f"{argv[0]} printed no {missing} within {limit} s; see {log}")
            chunk = os.read(process.stdout.fileno(), 4096)
            now = time.monotonic()
            if not chunk:
                raise Failure(f"{argv[0]} ended before printing {list(lines.values())}; see {log}")
            *complete, pending = (pending + chunk).split(b"\n")
            for raw in complete:
                line = raw.rstrip(b"\r").decode(errors="replace")
                for mark, wanted in lines.items():
                    if mark not in seen and says(line, wanted):
                        seen[mark] = now - started
        return seen
    finally:
        # A second instance must not find this one still on the bus.
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            stop(process)
        process.stdout.close()


def returning_user(desktop, build, scratch):
    """Signs the app in and pairs it once; the app's environment for its
    starts, and the page and the bare window's copy of its cookie file."""
    program = start_paired_app(desktop, build, scratch)
    end_app(program)
    home = scratch / "app"
    page, cookies = saved_workspace(home, scratch / "bare-returning")
    return page, desktop.environment(home), cookies


def new_user(desktop, scratch):
    home = private_folder(scratch / "app-new")
    settings = private_folder(home / "config" / "Brivanta")
    (settings / "defaults.json").write_text(json.dumps({"BvServerOrigin": desktop.server_origin}))
    return desktop.environment(home)


def measure(desktop, programs, runs, log_folder, label):
    """Alternating starts of each program (the first of each warms up);
    mark → list of seconds, for each program."""
    times = {name: {mark: [] for mark in MARKS} for name in programs}
    for number in range(runs + 1):
        for name, (argv, env, lines) in programs.items():
            seen = time_lines(desktop, argv, env, lines, 90, log_folder / f"{label}-{name}.log")
            if number > 0:
                for mark in MARKS:
                    times[name][mark].append(seen[mark])
        if number > 0:
            print(f"{label} run {number}: " + ", ".join(
                f"{name} " + " / ".join(f"{times[name][mark][-1]:.3f}" for mark in MARKS) for name in programs) +
                " s", file=sys.stderr)
    return times


def report(title, times, runs):
    bare = {mark: statistics.median(times["bare"][mark]) for mark in MARKS}
    app = {mark: statistics.median(times["app"][mark]) for mark in MARKS}
    print(f"\n{title}: start to …, median of {runs} (s)")
    print(f"{'':26}" + "".join(f"{mark:>14}" for mark in MARKS))
    print(f"{'bare GTK + WebKit view':26}" + "".join(f"{bare[mark]:>14.3f}" for mark in MARKS))
    print(f"{'app':26}" + "".join(f"{app[mark]:>14.3f}" for mark in MARKS))
    print(f"{'app / bare':26}" + "".join(f"{app[mark] / bare[mark]:>13.2f}x" for mark in MARKS))
    print(f"{'app - bare':26}" + "".join(f"{app[mark] - bare[mark]:>14.3f}" for mark in MARKS))
    for mark, goal in GOALS.items():
        ratio = app[mark] / bare[mark]
        verdict = "met" if ratio <= goal else f"missed by {app[mark] - goal * bare[mark]:.3f} s"
        print(f"  {mark}: {ratio:.2f}x against at most {goal:.2f}x: {verdict}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build" / "release")
    parser.add_argument("--runs", type=int, default=10, help="counted starts of each program, for each user")
    parser.add_argument("--cpus", default="", help="run both programs on these processors (taskset -c), e.g. 2,3")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder (logs) and print its path")
    args = parser.parse_args()
    build = args.build.resolve()
    brivanta = str(build / "bin" / "brivanta")
    bare = str(build / "bench" / "bare_webview")
    check_prerequisites("app_startup", build)
    pin = ["taskset", "-c", args.cpus] if args.cpus else []

    scratch = pathlib.Path(tempfile.mkdtemp(prefix="app-startup-"))
    desktop = None
    try:
        desktop = Desktop(scratch)
        page, returning_env, cookies = returning_user(desktop, build, scratch)
        new_env = new_user(desktop, scratch)
        bare_env = desktop.environment(private_folder(scratch / "bare"))
        users = {
            "returning user (cookie, /w/acme)": {
                "bare": (pin + [bare, "--cookies", str(cookies), page], bare_env, BARE_LINES),
                "app": (pin + [brivanta, "--print-states"], returning_env, app_lines("signedIn")),
            },
            "new user (/app → /login)": {
                "bare": (pin + [bare, desktop.server_origin + "/app"], bare_env, BARE_LINES),
                "app": (pin + [brivanta, "--print-states"], new_env, app_lines("welcome")),
            },
        }
        results = {title: measure(desktop, programs, args.runs, scratch, title.split()[0])
                   for title, programs in users.items()}
    except Failure as failure:
        sys.exit(f"app_startup: {failure}\n(scratch kept in {scratch})")
    finally:
        if desktop:
            desktop.close()

    for title, times in results.items():
        report(title, times, args.runs)
    if args.keep:
        print(f"logs in {scratch}", file=sys.stderr)
    else:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
