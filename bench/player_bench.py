#!/usr/bin/env python3
"""The player benchmark: start-up time to the first device write, whole-process CPU use
while playing, and peak memory, through the same private PulseAudio server (null sink)
as the end-to-end test (tests/e2e/player_e2e.py).

Start-up: the player is started directly (posix_spawn, a pseudo-terminal for its
console) with bench/first_write_probe preloaded, which notes on CLOCK_MONOTONIC when the
player's code starts, opens the sound device, has set it up, starts it, and hands it
its first frames. The time counts from just before the spawn; playback start renders the
whole two-second ring before that first write, while the device is being opened. Best
and median of --starts runs.

CPU and memory: one run of --seconds under the end-to-end test's job-control shell, as
a person starts it; user plus system time of the player process from /proc just before
Escape, over the time since its box appeared, each thread's share from the scheduler's
run-time counters, and its peak resident memory (VmHWM).

Usage: player_bench.py --player PATH --probe PATH [--seconds 30] [--starts 7]
Prints one "name: value" line per figure.
"""
import argparse
import os
import shutil
import signal
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import player_e2e  # noqa: E402
from cpu_use import measure_playing, print_playing  # noqa: E402


def one_start(player, probe, env, root, n):
    out = os.path.join(root, "probe%d" % n)
    env = dict(env, LD_PRELOAD=probe, BRINDLEWICK_PROBE_OUT=out)
    master, slave = os.openpty()
    actions = [(os.POSIX_SPAWN_DUP2, slave, fd) for fd in (0, 1, 2)]
    started = time.monotonic_ns()
    pid = os.posix_spawn(player, [player], env, file_actions=actions, setsid=True)
    os.close(slave)
    os.set_blocking(master, False)
    deadline = time.monotonic() + 10
    times = None
    while time.monotonic() < deadline:
        try:
            os.read(master, 65536)  # keep the console's output flowing
        except (BlockingIOError, OSError):
            pass
        if os.path.exists(out):
            text = open(out).read().split()
            if len(text) == 5:
                times = [int(t) for t in text]
                break
        time.sleep(0.002)
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    os.close(master)
    if times is None:
        raise RuntimeError("the player did not write to the device within 10 s")
    loaded, opened, configured, device_started, first_write = times
    ms = lambda a, b: (b - a) / 1e6
    return {"total": ms(started, first_write), "exec": ms(started, loaded), "before_open": ms(loaded, opened),
            "open": ms(opened, configured), "render": ms(configured, device_started),
            "first_write": ms(device_started, first_write)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--player", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--starts", type=int, default=7)
    args = parser.parse_args()
    player = os.path.abspath(args.player)
    probe = os.path.abspath(args.probe)
    root = tempfile.mkdtemp(prefix="player-bench-")
    server = player_e2e.SoundServer(root)
    try:
        starts = [one_start(player, probe, server.env, root, n) for n in range(args.starts)]
        best = min(starts, key=lambda s: s["total"])
        print("start-up to first device write, best of %d: %.1f ms (median %.1f ms)" % (
            len(starts), best["total"], statistics.median(s["total"] for s in starts)))
        # The device is opened on a thread of its own from the program's start, while the
        # main thread loads the song and renders the ring; the steps below follow the
        # device and add up to the total.
        print("  of which: spawn and dynamic loading %.1f ms, reading the ALSA configuration %.1f ms,"
              " device open and set-up %.1f ms, then until the first write (the main thread finishing"
              " the 2 s ring, and the device start) %.1f ms" % (
                  best["exec"], best["before_open"], best["open"], best["render"] + best["first_write"]))

        measured = measure_playing(player, server, root, args.seconds)
    finally:
        server.close()
        shutil.rmtree(root, ignore_errors=True)
    print_playing(measured)
    print("peak memory (VmHWM): %.1f MiB" % (measured["peak_kb"] / 1024))


if __name__ == "__main__":
    main()
