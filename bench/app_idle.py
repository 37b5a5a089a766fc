#!/usr/bin/env python3
"""Idle wake-ups: the app, signed in, paired and left alone on its workspace
page, beside a bare GTK 3 window with one WebKitGTK view showing the same
workspace page as the same user (a copy of the app's cookie file, as in
bench/app_startup.py). For the main process and for its web process(es), the
wake-ups a second of each and their ratio, and each thread of the main
processes that woke, by name. With --small-page, also beside the bare window
showing a small page without scripts.

The app is paired once, ended and started again, as a returning user finds
it: its workspace page shown. Right after pairing it shows its setup guide
over the page instead; --setup-guide measures that state too.

The app's ReceiveQueue wake-ups are WebKit's check that a web process with
no page shown still answers: a message each way 20 s after, then 40, 80, …
s (up to 8 h). WebKit makes it for the app's web process on the setup guide,
and also with the workspace page shown, never for the bare window's; the
app sends its web process nothing while idle.

The app's threads are named (bv-runner, bv-tray, …; the main thread keeps
the program's name). Some wake-ups are the app's work on its schedule: the
runner's claim loop (a claim after each idle answer's retryAfterSeconds, 30 s
from the reference server), the attention poll (every 45 s on the main
thread, whose fetch comes back there) and keep-awake's recheck (every 60 s on
the main thread). The output counts the claims and polls the server saw
while counting and sets those scheduled wake-ups apart: the app beyond them
is checked against the goal too, beside the app's whole figure.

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
  bench/app_idle.py [--build build/release] [--idle 90] [--settle 45] [--rounds 1] [--small-page] [--setup-guide]
"""

import argparse
import json
import pathlib
import statistics
import sys
import tempfile
import shutil
import time
import urllib.request

from app_memory import (Desktop, Failure, PageServer, Program, check_prerequisites, end_app, private_folder,
                        saved_workspace, start_bare, start_paired_app, stop)

ROOT = pathlib.Path(__file__).resolve().parent.parent
# At most this many times the bare window's wake-ups, for each process.
GOAL = 1.5
WEB_PROCESS = "WebKitWebProcess"
MAIN_THREAD = "brivanta"
# Keep-awake's recheck, a scheduled timer of the main thread. The other,
# the attention poll, is counted by the server's requests (its timer and its
# answer: two wake-ups a poll).
KEEP_AWAKE_RECHECK_SECONDS = 60
# What wakes each of the app's threads while idle, when anything does.
REASONS = {
    MAIN_THREAD: "main thread: attention poll (45 s) and its answer, keep-awake recheck (60 s); the toolkit",
    "bv-runner": "claim loop: each claim's wait and answer (retryAfterSeconds of the idle answer)",
    "PressureMonitor": "WebKit's memory pressure monitor (every 5 s), as in the bare window",
    "ReceiveQueue": "WebKit's messages from its web process: its check of a page not shown (20 s, then doubling)",
}
# Threads whose every wake-up while idle is scheduled work.
SCHEDULED_THREADS = ("bv-runner",)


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
    """Wake-ups a second of the threads between two snapshots, each named
    thread's (threads of one name summed: name → (wake-ups a second, how
    many threads)), and the runs a second that other work on the machine
    interrupted."""
    total = preempted = 0
    by_name = {}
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
            earlier, count = by_name.get(name, (0.0, 0))
            by_name[name] = (earlier + woke / seconds, count + 1)
    return total / seconds, by_name, preempted / seconds


def busiest(by_name, limit=None):
    """The names that woke, most first."""
    woke = sorted(((r, name, n) for name, (r, n) in by_name.items() if r > 0), reverse=True)
    return woke[:limit] if limit else woke


class ServerRequests:
    """The desktop API requests the reference server saw, read through its
    control routes: the claims and input-request polls made while counting."""

    def __init__(self, origin):
        self.origin = origin
        # A loopback server is never reached through a proxy.
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def seen(self):
        with self.opener.open(self.origin + "/__control/requests", timeout=10) as answer:
            return json.load(answer)["requests"]

    @staticmethod
    def kinds(requests):
        counts = {"claim": 0, "input requests": 0, "other": 0}
        for request in requests:
            path = request.get("path", "")
            kind = ("claim" if path.endswith("/claim") else
                    "input requests" if path.endswith("/input-requests") else "other")
            counts[kind] += 1
        return counts


def threads_come_and_gone(before, after):
    """Threads started and threads ended between two snapshots, whose
    wake-ups are left out above (a thread that both starts and ends in
    between shows in neither)."""
    started = sum(len(set(threads) - set(before.get(pid, {}))) for pid, threads in after.items())
    ended = sum(len(set(threads) - set(after.get(pid, {}))) for pid, threads in before.items())
    return started, ended


def measure(program, settle, idle, server=None):
    """Main and web process wake-ups a second of a running program, read
    over the same time (and the server's requests in that time)."""
    time.sleep(settle)
    if program.process.poll() is not None:
        raise Failure(f"the program ended; its log:\n{program.log.read_text(errors='replace')}")
    main_pids = [program.process.pid]
    web = web_processes(program.process.pid)
    if not web:
        raise Failure(f"no {WEB_PROCESS} was started by {program.process.pid}")
    requests_before = len(server.seen()) if server else 0
    before = snapshot(main_pids), snapshot(web)
    time.sleep(idle)
    after = snapshot(main_pids), snapshot(web)
    requests = ServerRequests.kinds(server.seen()[requests_before:]) if server else None
    main_rate, main_by_name, main_preempted = rate(before[0], after[0], idle)
    web_rate, web_by_name, web_preempted = rate(before[1], after[1], idle)
    row = {"main": main_rate, "web": web_rate, "main_by_name": main_by_name, "web_by_name": web_by_name,
           "main_preempted": main_preempted, "web_preempted": web_preempted,
           "main_threads": threads_come_and_gone(before[0], after[0]),
           "web_threads": threads_come_and_gone(before[1], after[1]), "requests": requests}
    if requests is not None:
        row["scheduled"] = scheduled_wakeups(main_by_name, requests, idle)
        row["beyond"] = main_rate - row["scheduled"]
    return row


def scheduled_wakeups(by_name, requests, idle):
    """The main process's wake-ups a second that its scheduled work makes:
    all of the threads that only do such work, and on the main thread two for
    each input-request poll the server saw and one for each keep-awake
    recheck due in the time (at most what the main thread woke)."""
    threads = sum(by_name.get(name, (0.0, 0))[0] for name in SCHEDULED_THREADS)
    main_thread = (2 * requests["input requests"] + int(idle // KEEP_AWAKE_RECHECK_SECONDS)) / idle
    return threads + min(main_thread, by_name.get(MAIN_THREAD, (0.0, 0))[0])


PEERS = (("bare", "bare GTK + WebKit view"), ("app", "app, workspace shown"),
         ("guide", "app, setup guide shown"), ("small", "bare view, small page"))
APPS = ("app", "guide")


def report(round_number, name, row):
    print(f"round {round_number + 1}, {name}: main {row['main']:.2f}/s, web {row['web']:.2f}/s", file=sys.stderr)
    for process in ("main", "web"):
        started, ended = row[f"{process}_threads"]
        print(f"  {process} threads most awake: " +
              ", ".join(f"{name} {r:.2f}/s" for r, name, _ in busiest(row[f"{process}_by_name"], 4)) +
              f"; threads started {started}, ended {ended}; runs interrupted {row[f'{process}_preempted']:.2f}/s",
              file=sys.stderr)
    if row.get("requests"):
        counts = row["requests"]
        print(f"  server requests while counting: {counts['claim']} claims, {counts['input requests']} input-request "
              f"polls, {counts['other']} other; scheduled wake-ups {row['scheduled']:.2f}/s", file=sys.stderr)


def report_threads(title, by_name):
    """Every thread of a main process that woke, by name, with what wakes it."""
    print(f"{title}, main process, by thread:")
    for r, name, count in busiest(by_name):
        threads = f" ×{count}" if count > 1 else ""
        print(f"  {name + threads:22}{r:>8.3f}/s  {REASONS.get(name, '')}".rstrip())


def start_returning_app(desktop, build, scratch):
    """The app started again at `scratch`/app after its pairing, on its
    saved workspace page."""
    home = scratch / "app"
    program = Program(desktop, [str(build / "bin" / "brivanta"), "--print-states"], desktop.environment(home),
                      home / "brivanta-again.log")
    try:
        program.wait_for("Brivanta: page drawn", 90)
    except BaseException:
        end_app(program)
        raise
    return program


def one_round(scratch, page, build, args):
    """The app's figures (on its setup guide right after pairing, when
    asked, then started again on its workspace page), then the bare
    window's on the app's page (and on the small page), each on the same
    desktop."""
    rows = {}
    desktop = Desktop(scratch)
    server = ServerRequests(desktop.server_origin)
    try:
        program = start_paired_app(desktop, build, scratch)
        try:
            if args.setup_guide:
                rows["guide"] = measure(program, args.settle, args.idle, server)
        finally:
            end_app(program)
        program = start_returning_app(desktop, build, scratch)
        try:
            rows["app"] = measure(program, args.settle, args.idle, server)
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
    parser.add_argument("--setup-guide", action="store_true",
                        help="also measure the app right after pairing, its setup guide over the page")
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
    print(f"{'':32}{'main':>10}{'web':>10}")
    medians = {}
    for name, title in PEERS:
        if name in rounds[0]:
            keys = ("main", "web") + (("scheduled", "beyond") if name in APPS else ())
            medians[name] = {key: statistics.median(r[name][key] for r in rounds) for key in keys}
            print(f"{title:32}{medians[name]['main']:>10.2f}{medians[name]['web']:>10.2f}")
    floor, ours = medians["bare"], medians["app"]
    print("  of which scheduled work".ljust(32) + f"{ours['scheduled']:>10.2f}")
    print("  the app beyond them".ljust(32) + f"{ours['beyond']:>10.2f}")

    def ratio(value, of):
        return value / of if of else float("inf")

    ratios = {"main": ratio(ours["main"], floor["main"]), "web": ratio(ours["web"], floor["web"]),
              "beyond": ratio(ours["beyond"], floor["main"])}
    print(f"{'app / bare':32}{ratios['main']:>9.2f}x{ratios['web']:>9.2f}x")
    print(f"{'app beyond it / bare':32}{ratios['beyond']:>9.2f}x")
    for key, what in (("main", "main"), ("beyond", "main beyond scheduled work"), ("web", "web")):
        print(f"  {what}: {ratios[key]:.2f}x against at most {GOAL:.2f}x: {'met' if ratios[key] <= GOAL else 'missed'}")
    last = rounds[-1]
    for name, title in PEERS:
        if name in last and name != "small":
            report_threads(f"{title} (round {len(rounds)})", last[name]["main_by_name"])
    shutil.rmtree(scratch_root, ignore_errors=True)


if __name__ == "__main__":
    main()
