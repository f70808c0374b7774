#!/usr/bin/env python3
"""The player benchmark: our player beside xmp and openmpt123, all three playing the same
song through one private PulseAudio server with a null sink (the end-to-end test's,
tests/e2e/player_e2e.py). For each player: the time to the first audio, the CPU share and
the wake-ups a second while playing, and the peak memory; then ours over each peer.

The peers play the song file (--song, the built-in song written out), looped for ever,
at 44100 Hz, stereo, 16-bit, with linear interpolation, as ours does; xmp through its
PulseAudio driver, openmpt123 through its PulseAudio driver, ours through ALSA's
PulseAudio plug-in (its only way). Each runs in a pseudo-terminal with its own interface.

Time to the first audio: the player is started directly (posix_spawn, a pseudo-terminal
for its console) with bench/first_write_probe preloaded, which notes on CLOCK_MONOTONIC
when the first audio goes to the sound server (the first pa_stream_write, the same call
for all three) and, for ours, the steps of its ALSA device. The time counts from just
before the spawn. Best and median of --starts runs; the players take turns.

Playing: --rounds runs of --seconds each, the players taking turns, each started under
the end-to-end test's job-control shell as a person starts it and measured from one
second after its first audio: CPU share is the run time of all its threads (the
scheduler's counters, /proc/PID/task/*/schedstat) over that span, as a share of one core;
wake-ups a second are the voluntary plus involuntary context switches of all its threads
(/proc/PID/task/*/status) over the span; peak memory is VmHWM at the end. The median
round counts. Threads that end during the span would be missed; none of the three starts
or ends threads while it plays.

Usage: player_bench.py --player PATH --probe PATH --song PATH [--seconds 30] [--rounds 3]
                       [--starts 7]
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
from cpu_use import status_kb, threads  # noqa: E402

SETTLE_SECONDS = 1.0  # from the first audio to the start of the measured span


def commands(player, song):
    """Each player's command line, ours first."""
    return [
        ("ours", [player]),
        ("xmp", ["xmp", "-d", "pulseaudio", "-f", "44100", "-b", "16", "-i", "linear", "--loop", song]),
        ("openmpt123", ["openmpt123", "--driver", "pulseaudio", "--samplerate", "44100", "--channels", "2",
                        "--no-float", "--filter", "2", "--repeat", "-1", song]),
    ]


def read_probe(path):
    """The probe's "name nanoseconds" lines as a dict; empty until it has written them."""
    try:
        with open(path) as f:
            return {name: int(value) for name, value in (line.split() for line in f if line.strip())}
    except (OSError, ValueError):
        return {}


def one_start(argv, probe, env, root, n):
    out = os.path.join(root, "probe%d" % n)
    env = dict(env, LD_PRELOAD=probe, BRINDLEWICK_PROBE_OUT=out)
    master, slave = os.openpty()
    actions = [(os.POSIX_SPAWN_DUP2, slave, fd) for fd in (0, 1, 2)]
    started = time.monotonic_ns()
    pid = os.posix_spawnp(argv[0], argv, env, file_actions=actions, setsid=True)
    os.close(slave)
    os.set_blocking(master, False)
    deadline = time.monotonic() + 10
    times = {}
    while time.monotonic() < deadline:
        try:
            os.read(master, 65536)  # keep the console's output flowing
        except (BlockingIOError, OSError):
            pass
        times = read_probe(out)
        if "first_audio" in times:
            break
        time.sleep(0.002)
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    os.close(master)
    if "first_audio" not in times:
        raise RuntimeError("%s sent no audio to the sound server within 10 s" % argv[0])
    ms = lambda a, b: (b - a) / 1e6
    result = {"total": ms(started, times["first_audio"]), "exec": ms(started, times["loaded"])}
    if "first_write" in times:  # through ALSA: the device's steps
        configured = times["configured"]
        result.update(before_open=ms(times["loaded"], times["opened"]), open=ms(times["opened"], configured),
                      to_write=ms(configured, times["first_write"]),
                      write=ms(times["first_write"], times["first_audio"]))
    return result


def switches(pid):
    """Thread id -> its voluntary plus involuntary context switches."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                found[tid] = sum(int(line.split()[1]) for line in f
                                 if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")))
        except OSError:
            continue
    return found


def run_ns(thread_table):
    return sum(run for _, run, _ in thread_table.values())


def measure_playing(name, argv, probe, server, root, seconds):
    """One player under the job-control shell (through a small script that execs its command
    line, so the shell's child is the player itself), measured over SECONDS from
    SETTLE_SECONDS after its first audio."""
    tag = "play-%s-%d" % (name, time.monotonic_ns())  # each round's own files
    out = os.path.join(root, tag + "-probe")
    script = os.path.join(root, tag + ".sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nexec %s\n" % " ".join("'%s'" % a.replace("'", "'\\''") for a in argv))
    os.chmod(script, 0o755)
    env = dict(server.env, LD_PRELOAD=probe, BRINDLEWICK_PROBE_OUT=out)
    run = player_e2e.PlayerRun(script, env, root, tag)
    try:
        if not player_e2e.wait_until(lambda: "first_audio" in read_probe(out) or not run.alive(), 15, 0.01):
            raise RuntimeError("%s sent no audio to the sound server within 15 s" % name)
        if not run.alive():
            raise RuntimeError("%s ended at once: %s" % (name, run.stderr()))
        time.sleep(SETTLE_SECONDS)
        before = threads(run.pid)
        switches0 = switches(run.pid)
        started = time.monotonic()
        time.sleep(seconds)
        after = threads(run.pid)
        switches1 = switches(run.pid)
        elapsed = time.monotonic() - started
        peak = status_kb(run.pid, "VmHWM")
        os.kill(run.pid, signal.SIGTERM)
        run.wait_exit(5)
    finally:
        run.close()
    woken = sum(n - switches0.get(tid, 0) for tid, n in switches1.items())
    return {"cpu": 100 * (run_ns(after) - run_ns(before)) / 1e9 / elapsed, "wakeups": woken / elapsed,
            "peak_mib": peak / 1024, "before": before, "after": after, "switches": (switches0, switches1),
            "elapsed": elapsed}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--player", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--song", required=True, help="the song the peers play: the built-in song's file")
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--starts", type=int, default=7)
    args = parser.parse_args()
    players = commands(os.path.abspath(args.player), os.path.abspath(args.song))
    for name, argv in players[1:]:
        if not shutil.which(argv[0]):
            sys.exit("player_bench.py: %s is not installed (scripts/deps.sh test installs it)" % argv[0])
    probe = os.path.abspath(args.probe)
    root = tempfile.mkdtemp(prefix="player-bench-")
    server = player_e2e.SoundServer(root)
    starts = {name: [] for name, _ in players}
    playing = {name: [] for name, _ in players}
    try:
        n = 0
        for _ in range(args.starts):
            for name, argv in players:
                starts[name].append(one_start(argv, probe, server.env, root, n))
                n += 1
        for _ in range(args.rounds):
            for name, argv in players:
                playing[name].append(measure_playing(name, argv, probe, server, root, args.seconds))
    finally:
        server.close()
        shutil.rmtree(root, ignore_errors=True)

    figures = {}
    for name, _ in players:
        rounds = sorted(playing[name], key=lambda m: m["cpu"])
        middle = rounds[(len(rounds) - 1) // 2]
        figures[name] = {"first": min(s["total"] for s in starts[name]),
                         "first_median": statistics.median(s["total"] for s in starts[name]),
                         "cpu": middle["cpu"], "wakeups": statistics.median(m["wakeups"] for m in rounds),
                         "peak": max(m["peak_mib"] for m in rounds), "middle": middle}
    print("%d starts, then %d round%s of %.0f s playing, the players taking turns" % (
        args.starts, args.rounds, "s" if args.rounds != 1 else "", args.seconds))
    print("%-22s %17s %15s %12s %12s" % ("", "first audio, ms", "CPU, % of one", "wake-ups", "peak memory"))
    print("%-22s %17s %15s %12s %12s" % ("", "best (median)", "core", "a second", "MiB"))
    for name, _ in players:
        f = figures[name]
        print("%-22s %7.1f (%7.1f) %14.2f%% %12.0f %12.1f" % (name, f["first"], f["first_median"], f["cpu"],
                                                             f["wakeups"], f["peak"]))
    ours = figures["ours"]
    for name, _ in players[1:]:
        f = figures[name]
        print("%-22s %16.2fx %14.2fx %11.2fx %11.2fx" % (
            "ours / " + name, ours["first"] / f["first"], ours["cpu"] / f["cpu"] if f["cpu"] else 0,
            ours["wakeups"] / f["wakeups"] if f["wakeups"] else 0, ours["peak"] / f["peak"]))
    print("first audio: from the spawn to the first pa_stream_write; CPU: run time of all threads"
          " (schedstat); wake-ups: voluntary plus involuntary context switches of all threads"
          " (/proc/PID/task/*/status); CPU and wake-ups from the median round. Below 1x: ours takes less.")

    # Ours in more detail: the steps of its start and its threads in the median round.
    best = min(starts["ours"], key=lambda s: s["total"])
    if "open" in best:
        print("ours, fastest start: spawn and dynamic loading %.1f ms, reading the ALSA configuration %.1f ms,"
              " device open and set-up %.1f ms, then until the first write (the main thread finishing the 2 s"
              " ring, and the device start) %.1f ms, the write to the server %.1f ms" % (
                  best["exec"], best["before_open"], best["open"], best["to_write"], best["write"]))
    m = ours["middle"]
    print("ours, threads in the median round:")
    switches0, switches1 = m["switches"]
    for tid in sorted(m["after"], key=int):
        name, run, _ = m["after"][tid]
        run0 = m["before"].get(tid, (name, 0, 0))[1]
        print("  thread %s (%s): %.2f%% of one core, %.0f wake-ups a second" % (
            tid, name, 100 * (run - run0) / 1e9 / m["elapsed"],
            (switches1.get(tid, 0) - switches0.get(tid, 0)) / m["elapsed"]))


if __name__ == "__main__":
    main()
