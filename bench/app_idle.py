#!/usr/bin/env python3
"""Idle wake-ups: the app, signed in, paired and left alone, beside a bare
GTK 3 window with one WebKitGTK view showing a small page. For the main
process and for its web process(es), the wake-ups a second of each and their
ratio.

A wake-up is a thread of the process being put on a processor: the sum over
its threads of the third figure of /proc/<pid>/task/<tid>/schedstat, read at
the start and the end of the idle time (threads that end in between are left
out; they are rare once idle). No root is needed.

Everything runs on a display, a session bus and loopback servers of its own,
as in bench/app_memory.py, whose sign-in and pairing this shares.

Build first (Release or RelWithDebInfo, without sanitizers):
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build build/release --target brivanta bare_webview
Then:
  bench/app_idle.py [--build build/release] [--idle 60] [--rounds 1]
"""

import argparse
import pathlib
import statistics
import sys
import tempfile
import shutil
import time

from app_memory import (Desktop, Failure, PageServer, check_prerequisites, end_app, private_folder, start_bare,
                        start_paired_app, stop)

ROOT = pathlib.Path(__file__).resolve().parent.parent
# At most this many times the bare window's wake-ups, for each process.
GOAL = 1.5
WEB_PROCESS = "WebKitWebProcess"


def children(pid):
    """The pids whose parent is `pid`."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry.name))
    return found


def web_processes(pid):
    """The web processes the program `pid` started (also through a sandbox
    launcher between them)."""
    found = []
    for child in children(pid):
        try:
            comm = (pathlib.Path("/proc") / str(child) / "comm").read_text().strip()
        except OSError:
            continue
        found += [child] if WEB_PROCESS.startswith(comm) else web_processes(child)
    return found


def runs_by_thread(pid):
    """Times each thread of `pid` has been put on a processor, by thread id."""
    counts = {}
    for task in (pathlib.Path("/proc") / str(pid) / "task").iterdir():
        try:
            counts[task.name] = int((task / "schedstat").read_text().split()[2])
        except (OSError, IndexError, ValueError):
            continue
    return counts


def snapshot(pids):
    return {pid: runs_by_thread(pid) for pid in pids}


def rate(before, after, seconds):
    """Wake-ups a second of the threads between two snapshots, and the
    threads that woke most (wake-ups a second, name, pid/tid)."""
    total = 0
    busiest = []
    for pid, threads in after.items():
        for tid, count in threads.items():
            woke = count - before[pid].get(tid, 0)
            total += woke
            try:
                name = (pathlib.Path("/proc") / str(pid) / "task" / tid / "comm").read_text().strip()
            except OSError:
                name = "?"
            busiest.append((woke / seconds, name, f"{pid}/{tid}"))
    busiest.sort(reverse=True)
    return total / seconds, busiest[:4]


def threads_come_and_gone(before, after):
    """Threads started and threads ended between two snapshots (a thread
    started per poll shows here, as its own wake-ups are left out above)."""
    started = sum(len(set(threads) - set(before.get(pid, {}))) for pid, threads in after.items())
    ended = sum(len(set(threads) - set(after.get(pid, {}))) for pid, threads in before.items())
    return started, ended


def measure(program, settle, idle):
    """Main and web process wake-ups a second of a running program, read
    over the same time."""
    time.sleep(settle)
    if program.process.poll() is not None:
        raise Failure(f"the program ended; its log:\n{program.log.read_text(errors='replace')}")
    main_pids = [program.process.pid]
    web = web_processes(program.process.pid)
    if not web:
        raise Failure(f"no {WEB_PROCESS} was started by {program.process.pid}")
    before = snapshot(main_pids), snapshot(web)
    time.sleep(idle)
    after = snapshot(main_pids), snapshot(web)
    main_rate, main_busiest = rate(before[0], after[0], idle)
    web_rate, web_busiest = rate(before[1], after[1], idle)
    return {"main": main_rate, "web": web_rate, "main_busiest": main_busiest, "web_busiest": web_busiest,
            "main_threads": threads_come_and_gone(before[0], after[0]),
            "web_threads": threads_come_and_gone(before[1], after[1])}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build" / "release")
    parser.add_argument("--rounds", type=int, default=1, help="rounds of both measurements; medians are reported")
    parser.add_argument("--idle", type=float, default=60, help="seconds of idle over which wake-ups are counted")
    parser.add_argument("--settle", type=float, default=10, help="seconds left alone before counting")
    args = parser.parse_args()
    build = args.build.resolve()
    check_prerequisites("app_idle", build)

    scratch_root = pathlib.Path(tempfile.mkdtemp(prefix="app-idle-"))
    bare, app = [], []
    page = PageServer()
    try:
        for round_number in range(args.rounds):
            scratch = private_folder(scratch_root / f"round-{round_number}")
            desktop = Desktop(scratch)
            try:
                program = start_bare(desktop, page, build, scratch)
                try:
                    bare.append(measure(program, args.settle, args.idle))
                finally:
                    stop(program.process)
                program = start_paired_app(desktop, build, scratch)
                try:
                    app.append(measure(program, args.settle, args.idle))
                finally:
                    end_app(program)
            finally:
                desktop.close()
            for name, rows in (("bare", bare), ("app", app)):
                print(f"round {round_number + 1}, {name}: main {rows[-1]['main']:.2f}/s, web {rows[-1]['web']:.2f}/s",
                      file=sys.stderr)
                for process in ("main", "web"):
                    started, ended = rows[-1][f"{process}_threads"]
                    print(f"  {process} threads most awake: " +
                          ", ".join(f"{n} {r:.2f}/s" for r, n, _ in rows[-1][f"{process}_busiest"]) +
                          f"; threads started {started}, ended {ended}", file=sys.stderr)
    except Failure as failure:
        sys.exit(f"app_idle: {failure}\n(scratch kept in {scratch_root})")
    finally:
        page.close()

    print(f"wake-ups a second, idle {args.idle:.0f} s, median of {args.rounds}")
    print(f"{'':24}{'main':>10}{'web':>10}")
    medians = {}
    for name, rows in (("bare GTK + WebKit view", bare), ("app, signed in, paired", app)):
        medians[name] = {key: statistics.median(r[key] for r in rows) for key in ("main", "web")}
        print(f"{name:24}{medians[name]['main']:>10.2f}{medians[name]['web']:>10.2f}")
    floor, ours = medians.values()
    ratios = {key: ours[key] / floor[key] if floor[key] else float("inf") for key in ("main", "web")}
    print(f"{'app / bare':24}{ratios['main']:>9.2f}x{ratios['web']:>9.2f}x")
    for key in ("main", "web"):
        print(f"  {key}: {ratios[key]:.2f}x against at most {GOAL:.2f}x: {'met' if ratios[key] <= GOAL else 'missed'}")
    shutil.rmtree(scratch_root, ignore_errors=True)


if __name__ == "__main__":
    main()
