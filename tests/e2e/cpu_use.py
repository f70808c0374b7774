#!/usr/bin/env python3
"""Measures the player's whole-process CPU use while it plays (not part of the test run).

Starts the same private sound server as the end-to-end test, runs the player in a
pseudo-terminal for SECONDS (30 by default), reads the process's user and system time
from /proc just before pressing Escape, and prints the share of one core.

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
            time.sleep(args.seconds)
            used = cpu_seconds(run.pid)
            elapsed = time.monotonic() - started
            run.type(b"\x1b")
            run.wait_exit()
        finally:
            run.close()
    finally:
        server.close()
        shutil.rmtree(root, ignore_errors=True)
    print("%.2f s of CPU time in %.1f s of playing: %.2f%% of one core" % (used, elapsed, 100 * used / elapsed))


if __name__ == "__main__":
    main()
