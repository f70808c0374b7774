#!/usr/bin/env python3
"""Measures the player's CPU use while it plays (not part of the test run).

Starts the same private sound server as the end-to-end test and runs the player in a
pseudo-terminal for SECONDS (30 by default). Prints the whole process's user and system
time from /proc, read just before Escape is pressed, as a share of one core; then the
share of each thread over the same span, from the scheduler's own run-time counters.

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--player", required=True)
    parser.add_argument("--seconds", type=float, default=30.0)
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="player-cpu-")
    server = player_e2e.SoundServer(root)
    try:
        run = player_e2e.PlayerRun(args.player, server.env, root, "cpu")
        try:
            player_e2e.wait_for_box(run)
            started = time.monotonic()
            before = threads(run.pid)
            time.sleep(args.seconds)
            used = cpu_seconds(run.pid)
            after = threads(run.pid)
            elapsed = time.monotonic() - started
            run.type(b"\x1b")
            run.wait_exit()
        finally:
            run.close()
    finally:
        server.close()
        shutil.rmtree(root, ignore_errors=True)
    print("whole process: %.2f s of CPU time in %.1f s of playing: %.2f%% of one core"
          % (used, elapsed, 100 * used / elapsed))
    print_threads(before, after, elapsed)


if __name__ == "__main__":
    main()
