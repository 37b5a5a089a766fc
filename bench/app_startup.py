#!/usr/bin/env python3
"""Start to first frame: the app beside a bare GTK 3 window with one WebKitGTK
view, each started N times, in one run; the median of each and their ratio.

"Start" is the moment before the program is spawned; "first frame" is the
line each prints from its window's frame clock once the window's first frame
with its content is drawn ("Brivanta: first frame drawn" under
--print-states; "first frame drawn" from the bare program). A warm-up start
of each comes first and is not counted, so the figures leave out a cold page
cache.

Everything runs on a display, a session bus and loopback servers of its own
(Xvfb, dbus-daemon, the reference workspace server in tests/server, a small
page server), as in bench/app_memory.py. The app starts with the same
settings folder each time, as a returning user's does.

Build first (Release or RelWithDebInfo, without sanitizers):
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build build/release --target brivanta bare_webview
Then:
  bench/app_startup.py [--build build/release] [--runs 15]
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

from app_memory import Desktop, Failure, PageServer, check_prerequisites, private_folder, stop

ROOT = pathlib.Path(__file__).resolve().parent.parent
APP_LINE = b"Brivanta: first frame drawn"
BARE_LINE = b"first frame drawn"


def time_to_line(desktop, argv, env, line, limit, log):
    """Seconds from spawning `argv` to the line `line` on its standard
    output; the program is then ended and reaped."""
    with open(log, "ab") as errors:
        started = time.monotonic()
        process = desktop.spawn(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=errors)
    try:
        seen = b""
        while True:
            left = started + limit - time.monotonic()
            if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
                raise Failure(f"{argv[0]} printed no {line!r} within {limit} s; see {log}")
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                raise Failure(f"{argv[0]} ended before printing {line!r}; see {log}")
            seen += chunk
            if any(part.rstrip(b"\r") == line for part in seen.split(b"\n")[:-1]):
                return time.monotonic() - started
    finally:
        # A second instance must not find this one still on the bus.
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            stop(process)
        process.stdout.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build" / "release")
    parser.add_argument("--runs", type=int, default=15, help="counted starts of each program")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder (logs) and print its path")
    args = parser.parse_args()
    build = args.build.resolve()
    brivanta = build / "bin" / "brivanta"
    bare = build / "bench" / "bare_webview"
    check_prerequisites("app_startup", build)

    scratch = pathlib.Path(tempfile.mkdtemp(prefix="app-startup-"))
    page = PageServer()
    desktop = None
    times = {"bare": [], "app": []}
    try:
        desktop = Desktop(scratch)
        bare_env = desktop.environment(private_folder(scratch / "bare"))
        app_home = private_folder(scratch / "app")
        app_env = desktop.environment(app_home)
        settings = private_folder(app_home / "config" / "Brivanta")
        (settings / "defaults.json").write_text(json.dumps({"BvServerOrigin": desktop.server_origin}))
        runs = {
            "bare": ([str(bare), page.url], bare_env, BARE_LINE),
            "app": ([str(brivanta), "--print-states"], app_env, APP_LINE),
        }
        # Alternating, so both meet the same load; the first of each warms up.
        for number in range(args.runs + 1):
            for name, (argv, env, line) in runs.items():
                seconds = time_to_line(desktop, argv, env, line, 90, scratch / f"{name}.log")
                if number > 0:
                    times[name].append(seconds)
            if number > 0:
                print(f"run {number}: bare {times['bare'][-1]:.3f} s, app {times['app'][-1]:.3f} s", file=sys.stderr)
    except Failure as failure:
        sys.exit(f"app_startup: {failure}\n(scratch kept in {scratch})")
    finally:
        if desktop:
            desktop.close()
        page.close()

    bare_median = statistics.median(times["bare"])
    app_median = statistics.median(times["app"])
    print(f"start to first frame, median of {args.runs} (s)")
    print(f"{'bare GTK + WebKit view':24}{bare_median:>8.3f}")
    print(f"{'app':24}{app_median:>8.3f}")
    print(f"{'app / bare':24}{app_median / bare_median:>7.2f}x")
    if args.keep:
        print(f"logs in {scratch}", file=sys.stderr)
    else:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
