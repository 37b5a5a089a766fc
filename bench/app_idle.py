#!/usr/bin/env python3
"""Idle wake-ups: the app, signed in, paired and left alone, beside a bare
GTK 3 window with one WebKitGTK view showing the same workspace page as the
same user (a copy of the app's cookie file, as in bench/app_startup.py). For
the main process and for its web process(es), the wake-ups a second of each
and their ratio. With --small-page, also beside the bare window showing a
small page without scripts.

A wake-up is a thread of the process that went to sleep being put back on a
processor: the sum over its threads of voluntary_ctxt_switches in
/proc/<pid>/task/<tid>/status, read at the start and the end of the idle time
(threads that end in between are left out; they are rare once idle). A thread
taken off a processor by other work on the machine and put back is not woken:
those runs (nonvoluntary_ctxt_switches) are printed beside, not counted. No
root is needed.

Counting starts a while after the page has loaded (--settle): the engine
collects the garbage of the page's scripts once, on its helper threads, 10 to
30 s after the load, in the app as in a bare window showing the same page.
That is the end of the start, not idle.

Everything runs on a display, a session bus and loopback servers of its own,
as in bench/app_memory.py, whose sign-in and pairing this shares.

Build first (Release or RelWithDebInfo, without sanitizers):
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build build/release --target brivanta bare_webview
Then:
  bench/app_idle.py [--build build/release] [--idle 90] [--settle 45] [--rounds 1] [--small-page]
"""

import argparse
import pathlib
import statistics
import sys
import tempfile
import shutil
import time

from app_memory import (Desktop, Failure, PageServer, check_prerequisites, end_app, private_folder, saved_workspace,
                        start_bare, start_paired_app, stop)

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


def switches_by_thread(pid):
    """Each thread's times asleep and times taken off a processor, by
    thread id: (voluntary, nonvoluntary) context switches."""
    counts = {}
    for task in (pathlib.Path("/proc") / str(pid) / "task").iterdir():
        try:
            fields = dict(line.split(":", 1) for line in (task / "status").read_text().splitlines() if ":" in line)
            counts[task.name] = (int(fields["voluntary_ctxt_switches"]), int(fields["nonvoluntary_ctxt_switches"]))
        except (OSError, KeyError, ValueError):
            continue
    return counts


def snapshot(pids):
    return {pid: switches_by_thread(pid) for pid in pids}


def rate(before, after, seconds):
    """Wake-ups a second of the threads between two snapshots, the threads
    that woke most (wake-ups a second, name, pid/tid), and the runs a second
    that other work on the machine interrupted."""
    total = preempted = 0
    busiest = []
    for pid, threads in after.items():
        for tid, (woke, interrupted) in threads.items():
            woke -= before[pid].get(tid, (0, 0))[0]
            interrupted -= before[pid].get(tid, (0, 0))[1]
            total += woke
            preempted += interrupted
            try:
                name = (pathlib.Path("/proc") / str(pid) / "task" / tid / "comm").read_text().strip()
            except OSError:
                name = "?"
            busiest.append((woke / seconds, name, f"{pid}/{tid}"))
    busiest.sort(reverse=True)
    return total / seconds, busiest[:4], preempted / seconds


def threads_come_and_gone(before, after):
    """Threads started and threads ended between two snapshots, whose
    wake-ups are left out above (a thread that both starts and ends in
    between shows in neither)."""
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
    main_rate, main_busiest, main_preempted = rate(before[0], after[0], idle)
    web_rate, web_busiest, web_preempted = rate(before[1], after[1], idle)
    return {"main": main_rate, "web": web_rate, "main_busiest": main_busiest, "web_busiest": web_busiest,
            "main_preempted": main_preempted, "web_preempted": web_preempted,
            "main_threads": threads_come_and_gone(before[0], after[0]),
            "web_threads": threads_come_and_gone(before[1], after[1])}


PEERS = (("bare", "bare GTK + WebKit view"), ("app", "app, signed in, paired"),
         ("small", "bare view, small page"))


def report(round_number, name, row):
    print(f"round {round_number + 1}, {name}: main {row['main']:.2f}/s, web {row['web']:.2f}/s", file=sys.stderr)
    for process in ("main", "web"):
        started, ended = row[f"{process}_threads"]
        print(f"  {process} threads most awake: " +
              ", ".join(f"{n} {r:.2f}/s" for r, n, _ in row[f"{process}_busiest"]) +
              f"; threads started {started}, ended {ended}; runs interrupted {row[f'{process}_preempted']:.2f}/s",
              file=sys.stderr)


def one_round(scratch, page, build, args):
    """The app's figures, then the bare window's on the app's page (and on
    the small page), each on the same desktop."""
    rows = {}
    desktop = Desktop(scratch)
    try:
        program = start_paired_app(desktop, build, scratch)
        try:
            rows["app"] = measure(program, args.settle, args.idle)
        finally:
            end_app(program)
        workspace, cookies = saved_workspace(scratch / "app", scratch / "bare-cookies")
        peers = [("bare", workspace, cookies)] + ([("small", page, None)] if args.small_page else [])
        for name, shown, cookie_file in peers:
            program = start_bare(desktop, shown, build, scratch, cookie_file, name)
            try:
                rows[name] = measure(program, args.settle, args.idle)
            finally:
                stop(program.process)
    finally:
        desktop.close()
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build" / "release")
    parser.add_argument("--rounds", type=int, default=1, help="rounds of the measurements; medians are reported")
    parser.add_argument("--idle", type=float, default=90, help="seconds of idle over which wake-ups are counted")
    parser.add_argument("--settle", type=float, default=45, help="seconds left alone before counting")
    parser.add_argument("--small-page", action="store_true",
                        help="also measure the bare window showing a small page without scripts")
    args = parser.parse_args()
    build = args.build.resolve()
    check_prerequisites("app_idle", build)

    scratch_root = pathlib.Path(tempfile.mkdtemp(prefix="app-idle-"))
    rounds = []
    page = PageServer()
    try:
        for round_number in range(args.rounds):
            rounds.append(one_round(private_folder(scratch_root / f"round-{round_number}"), page, build, args))
            for name, _ in PEERS:
                if name in rounds[-1]:
                    report(round_number, name, rounds[-1][name])
    except Failure as failure:
        sys.exit(f"app_idle: {failure}\n(scratch kept in {scratch_root})")
    finally:
        page.close()

    print(f"wake-ups a second, idle {args.idle:.0f} s after {args.settle:.0f} s, median of {args.rounds}")
    print(f"{'':24}{'main':>10}{'web':>10}")
    medians = {}
    for name, title in PEERS:
        if name in rounds[0]:
            medians[name] = {key: statistics.median(r[name][key] for r in rounds) for key in ("main", "web")}
            print(f"{title:24}{medians[name]['main']:>10.2f}{medians[name]['web']:>10.2f}")
    floor, ours = medians["bare"], medians["app"]
    ratios = {key: ours[key] / floor[key] if floor[key] else float("inf") for key in ("main", "web")}
    print(f"{'app / bare':24}{ratios['main']:>9.2f}x{ratios['web']:>9.2f}x")
    for key in ("main", "web"):
        print(f"  {key}: {ratios[key]:.2f}x against at most {GOAL:.2f}x: {'met' if ratios[key] <= GOAL else 'missed'}")
    shutil.rmtree(scratch_root, ignore_errors=True)


if __name__ == "__main__":
    main()
