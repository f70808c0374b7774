#!/usr/bin/env python3
"""Measures the player's CPU use while it plays (not part of the test run).

Starts the same private sound server as the end-to-end test and runs the player in a
pseudo-terminal for SECONDS (30 by default) from the moment its box appears. Prints the
process's user and system time from /proc over that span as a share of one core; then
the share of each thread over the same span, from the scheduler's own run-time counters.

Usage: cpu_use.py --player PATH [--seconds N]
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import player_e2e  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def threads(pid):
    """Thread id -> (name, run time in ns, times scheduled)."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                run_ns, _, slices = (int(x) for x in f.read().split())
        except OSError:
            continue
        found[tid] = (stat[stat.index("(") + 1:stat.rindex(")")], run_ns, slices)
    return found


def print_threads(before, after, elapsed):
    """One line per thread: its share of one core and its wake-ups a second between two
    readings of threads() taken elapsed seconds apart."""
    for tid in sorted(after, key=int):
        name, run_ns, slices = after[tid]
        _, run_ns0, slices0 = before.get(tid, (name, 0, 0))
        print("  thread %s (%s): %.2f%%, %.0f wake-ups a second"
              % (tid, name, 100 * (run_ns - run_ns0) / 1e9 / elapsed, (slices - slices0) / elapsed))


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def measure_playing(player, server, root, seconds):
    """Runs the player under the end-to-end test's job-control shell, as a person starts
    it, and measures SECONDS of playing from the moment its box appeared: the process's
    user plus system time over that span, each thread's counters before and after it,
    and the peak resident memory (VmHWM, KiB) just before Escape is pressed."""
    run = player_e2e.PlayerRun(player, server.env, root, "cpu")
    try:
        player_e2e.wait_for_box(run)
        used0 = cpu_seconds(run.pid)
        before = threads(run.pid)
        started = time.monotonic()
        time.sleep(seconds)
        used = cpu_seconds(run.pid) - used0
        after = threads(run.pid)
        elapsed = time.monotonic() - started
        peak = status_kb(run.pid, "VmHWM")
        run.type(b"\x1b")
        run.wait_exit()
    finally:
        run.close()
    return {"used": used, "elapsed": elapsed, "before": before, "after": after, "peak_kb": peak}


def print_playing(m):
    print("CPU while playing: %.2f s in %.1f s = %.2f%% of one core"
          % (m["used"], m["elapsed"], 100 * m["used"] / m["elapsed"]))
    print_threads(m["before"], m["after"], m["elapsed"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--player", required=True)
    parser.add_argument("--seconds", type=float, default=30.0)
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="player-cpu-")
    server = player_e2e.SoundServer(root)
    try:
        measured = measure_playing(args.player, server, root, args.seconds)
    finally:
        server.close()
        shutil.rmtree(root, ignore_errors=True)
    print_playing(measured)


if __name__ == "__main__":
    main()
