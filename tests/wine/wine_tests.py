#!/usr/bin/env python3
"""Checks of the 32-bit Windows build under Wine.

  1. xmrender.exe (the Windows build of the offline renderer) writes, under Wine, the same
     WAV bytes as the Linux xmrender, for the embedded song and for the test songs: the
     floating point and every rounding of the 32-bit Windows build agree to the bit;
     in both playback modes (compact, and tracker for the songs in TRACKER_RENDERS).
     With --player-xmrender, so does an xmrender.exe whose engine is compiled as the
     player's (SSE2 kernels only, the player's size flags): the player's own code
     renders the same bits.
  2. The real player (built with a short time limit) plays under Wine through Wine's own
     audio driver into a PulseAudio null sink whose monitor is recorded; the recording
     matches the offline render (same helpers as the Linux end-to-end test), and the
     program ends by the song clock's limit with exit code 0.
  3. In a pseudo-terminal, Escape typed into the player's console ends it with exit
     code 0, and a cursor key does not (wine_escape.py).

Wine runs in a prefix of its own inside the Windows build folder, without a display.
When Wine cannot run 32-bit programs on this machine the checks are skipped with the
reason (a failure instead with --require or BRINDLEWICK_REQUIRE_WINE=1).
"""
import argparse
import array
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import player_e2e as e2e  # noqa: E402  (SoundServer, compare_audio, check)
import wine_escape  # noqa: E402  (the Escape key in a pseudo-terminal)

RENDER_SECONDS = {"brindlewick.xm": 30, "effects.xm": 12, "amiga.xm": 12, "random.xm": 12, "tracker.xm": 30}
# Songs rendered a second time with tracker playback (xmrender --playback tracker).
TRACKER_RENDERS = ("tracker.xm", "effects.xm", "amiga.xm")
FIRST_START_TIMEOUT = 300  # the first start of a prefix (wineboot) is slow
RUN_TIMEOUT = 300


class Wine:
    def __init__(self, command, prefix):
        self.command = command
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")

    def run(self, args, cwd, env=None, timeout=RUN_TIMEOUT):
        """Runs a Windows program; returns (exit status, output), status None on a timeout."""
        try:
            done = subprocess.run(self.command + args, cwd=cwd, env=env or self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
            return done.returncode, done.stdout.decode("utf-8", "replace")
        except subprocess.TimeoutExpired as expired:
            return None, (expired.stdout or b"").decode("utf-8", "replace")

    def stop(self):
        server = shutil.which("wineserver")
        if self.command and server:
            subprocess.run([server, "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def usable(wine, xmrender, work):
    """None when Wine runs a 32-bit program here, else the reason it does not."""
    if not wine.command:
        return None
    if not shutil.which(wine.command[0]):
        return "wine is not installed"
    loader = "/usr/lib/wine/wine"
    if os.path.exists(loader):
        try:
            subprocess.run([loader, "--version"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        except OSError as error:
            return "this machine cannot run 32-bit x86 programs (%s); Wine's 32-bit loader does not start" % error
        except subprocess.TimeoutExpired:
            return "Wine's 32-bit loader does not answer"
    started = time.monotonic()
    code, output = wine.run([xmrender, "--help"], work, timeout=FIRST_START_TIMEOUT)
    if code is None:
        return "Wine did not run a program within %d s" % FIRST_START_TIMEOUT
    if "usage: xmrender" not in output:
        return "Wine ran xmrender.exe --help with status %s and this output: %r" % (code, output[-400:])
    print("     Wine is ready (%.0f s for the first start)" % (time.monotonic() - started))
    return None


def check_renders(args, wine, work):
    print("== xmrender.exe under Wine against the Linux xmrender")
    renderers = [(args.xmrender, "xmrender.exe")]
    if args.player_xmrender:
        renderers.append((args.player_xmrender, "xmrender.exe compiled as the player"))
    songs = [os.path.join(args.native, "brindlewick.xm")]
    songs += [os.path.join(args.songs, name) for name in ("effects.xm", "amiga.xm", "random.xm")]
    renders = [(song, "compact") for song in songs]
    renders += [(os.path.join(args.songs, name), "tracker") for name in TRACKER_RENDERS]
    for song, playback in renders:
        name = os.path.basename(song)
        seconds = str(RENDER_SECONDS[name])
        shutil.copy(song, os.path.join(work, name))
        mode = ["--playback", playback]
        linux_wav = os.path.join(work, "%s.%s.linux.wav" % (name, playback))
        subprocess.run([os.path.join(args.native, "tools", "xmrender"), "--seconds", seconds] + mode + [song, linux_wav],
                       check=True, stdout=subprocess.DEVNULL)
        for index, (xmrender, label) in enumerate(renderers):
            windows_wav = "%s.%s.windows%d.wav" % (name, playback, index)
            code, output = wine.run([xmrender, "--seconds", seconds] + mode + [name, windows_wav], work)
            if not e2e.check(code == 0, "%s (%s): %s ends with status 0 (status %s)" % (name, playback, label, code)):
                print(output[-2000:])
                continue
            same = filecmp.cmp(linux_wav, os.path.join(work, windows_wav), shallow=False)
            e2e.check(same, "%s (%s playback): %s s rendered on 32-bit Windows by %s equal the Linux render byte "
                      "for byte (%d bytes)" % (name, playback, seconds, label, os.path.getsize(linux_wav)))


def read_samples(path):
    with wave.open(path) as w:
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
    return samples


def record_player(args, wine, work):
    """Runs the player under Wine into a fresh sound server; returns (exit status,
    output, seconds taken, recorded samples)."""
    server = e2e.SoundServer(tempfile.mkdtemp(prefix="wine-sound-", dir=work))
    try:
        env = dict(server.env)
        env.update({k: v for k, v in wine.env.items() if k.startswith("WINE")})
        recording_path = os.path.join(work, "recording.raw")
        recorder = server.record(recording_path)
        time.sleep(0.5)
        started = time.monotonic()
        # A player that never hears its song (no sound device) would wait for Escape.
        code, output = wine.run([args.player], work, env=env, timeout=args.limit_ms / 1000.0 + 60)
        elapsed = time.monotonic() - started
        time.sleep(0.5)
        recorder.terminate()
        recorder.wait(5)
    finally:
        server.close()
    return code, output, elapsed, e2e.read_raw(recording_path)


def check_player(args, wine, work):
    print("== brindlewick.exe under Wine, recorded from a PulseAudio null sink")
    reference_path = os.path.join(work, "reference.wav")
    subprocess.run([os.path.join(args.native, "tools", "xmrender"), "--seconds", "12",
                    os.path.join(args.native, "brindlewick.xm"), reference_path], check=True, stdout=subprocess.DEVNULL)
    limit = args.limit_ms / 1000.0
    code, output, elapsed, recording = record_player(args, wine, work)
    if code is None and stopped_early(elapsed, recording, limit):
        # Now and then, under emulation, Wine's audio stream never starts or stops
        # moving: the song clock is that of the block being heard, so it stops too and
        # the player rightly waits for Escape. That is the sound path, not the player;
        # one more run with a fresh Wine and sound server. A player that sounded up to
        # its limit, or past it, and did not end is not run again.
        print("     Wine's audio stream stopped before the song reached the limit; running it again")
        wine.stop()
        code, output, elapsed, recording = record_player(args, wine, work)
        if code is None:
            stopped_early(elapsed, recording, limit)
    if output.strip():
        print("     the program's output: %r" % output[-600:])
    e2e.check(code == 0, "the player ends with exit code 0 (status %s)" % code)
    # The song clock is that of the block being heard, which starts after the two
    # seconds of pre-rendering: the run lasts at least the limit and not much longer.
    e2e.check(code == 0 and limit - 0.5 <= elapsed <= limit + 20,
              "the player ends by its %.1f s time limit (the run took %.1f s)" % (limit, elapsed))
    compare_recording(recording, read_samples(reference_path))


def stopped_early(elapsed, recording, limit):
    """For a player stopped on a timeout: says what the recording holds, and whether
    the sound ended well before the song could reach its limit."""
    first = e2e.first_sound(recording)
    if first is None:
        print("     the player was stopped after %.1f s; nothing was heard" % elapsed)
        return True
    last = e2e.last_sound(recording) + 1
    heard = (last - first) / e2e.RATE
    print("     the player was stopped after %.1f s; %.2f s of sound were heard, from %.2f s into the "
          "recording, with %d silent gap(s)" % (elapsed, heard, first / e2e.RATE,
                                                 len(e2e.silent_gaps(recording, first, last))))
    return heard < limit - 0.5


def compare_recording(recording, reference):
    """Compares the recorded sound with the offline render.

    Wine's audio path may drop a few milliseconds while its stream starts, and under
    load it can fall behind later too: the sound server then plays silence, from a few
    frames to a tenth of a second, and the song goes on where it stopped. So the
    comparison starts half a second into the sound, where a window of the recording is
    looked up in the whole render, and follows the two from there: they must be equal
    frame for frame, and where they part, the recording must hold a run of silence after
    which the song goes on exactly where it stopped. Old sound, sound from further on,
    or changed samples fail. A sound path that changes the samples (no exact window
    found) is compared by correlation instead, above 0.999. At least
    MIN_COMPARED_SECONDS must be compared."""
    rate = e2e.RATE
    start = e2e.first_sound(recording)
    if not e2e.check(start is not None, "audio: the recording holds sound"):
        return
    end = e2e.last_sound(recording) + 1
    at = start + rate // 2
    at += silent_run(recording, at, end)  # not in a gap
    available = len(reference) // 2
    wanted = int(3.2 * rate)
    offset = e2e.find_offset(recording, at, reference, available)
    if offset is None:
        offset = e2e.best_correlated_offset(recording, at, reference, available - rate)
        frames = min(end - at, available - offset, wanted)
        print("     aligned: %.3f s into the recording is %.3f s into the song (best correlation)"
              % ((at - start) / rate, offset / rate))
        value = e2e.correlation(recording, at, reference, offset, frames)
        e2e.check(value > 0.999 and frames >= int(e2e.MIN_COMPARED_SECONDS * rate),
                  "audio: %.2f s of the recording correlate with the offline render: %.6f" % (frames / rate, value))
        return
    print("     aligned: %.3f s into the recording is %.3f s into the song (exact match)"
          % ((at - start) / rate, offset / rate))
    compared = 0
    gaps = 0
    while True:
        run = equal_run(recording, at, reference, offset, min(end - at, available - offset, wanted - compared))
        compared += run
        at += run
        offset += run
        if compared >= wanted or at >= end or offset >= available:
            break
        silence = silent_run(recording, at, end)
        if silence == 0 or equal_run(recording, at + silence, reference, offset, 1) == 0:
            found = e2e.find_offset(recording, at + silence, reference, available)
            e2e.check(False, "audio: at %.4f s the recording parts from the offline render (%.4f s into the song) "
                      "after %d silent frames, and goes on %s" % (
                          (at - start) / rate, offset / rate, silence,
                          "nowhere in the render" if found is None else "%.4f s into the song" % (found / rate)))
            return
        gaps += 1
        print("     a gap of %d frame(s) (%.1f ms) at %.3f s into the recording; the song goes on where it stopped "
              "(Wine's audio path fell behind)" % (silence, silence * 1000.0 / rate, (at - start) / rate))
        at += silence
    e2e.check(compared >= int(e2e.MIN_COMPARED_SECONDS * rate),
              "audio: %.2f s of the recording equal the offline render sample for sample (at least %.1f s%s)"
              % (compared / rate, e2e.MIN_COMPARED_SECONDS, ", around %d gap(s)" % gaps if gaps else ""))


def equal_run(recording, at, reference, offset, most):
    """How many frames from `at` in the recording equal those from `offset` in the
    render, up to `most`."""
    run = 0
    step = 4096
    while run < most:
        step = min(step, most - run)
        a, b = (at + run) * 2, (offset + run) * 2
        if recording[a:a + step * 2] == reference[b:b + step * 2]:
            run += step
        elif step > 1:
            step //= 2
        else:
            break
    return run


def silent_run(recording, at, end):
    """How many frames from `at` are silent in both channels."""
    run = 0
    while at + run < end and recording[(at + run) * 2] == 0 and recording[(at + run) * 2 + 1] == 0:
        run += 1
    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--native", required=True, help="the native build (tools/xmrender, brindlewick.xm)")
    parser.add_argument("--windows", required=True, help="the Windows build folder (holds the Wine prefix)")
    parser.add_argument("--songs", required=True, help="the folder written by wine_songs")
    parser.add_argument("--player", required=True, help="brindlewick.exe built with a short time limit")
    parser.add_argument("--limit-ms", type=int, required=True, help="that build's time limit")
    parser.add_argument("--xmrender", help="xmrender.exe (default: WINDOWS/ship/tools/xmrender.exe)")
    parser.add_argument("--player-xmrender", help="xmrender.exe built with BRINDLEWICK_TOOLS_AS_PLAYER (optional)")
    parser.add_argument("--wine", default="wine", help="the command that runs Windows programs ('' runs them "
                        "directly: a check of this script with native programs)")
    parser.add_argument("--require", action="store_true", default=os.environ.get("BRINDLEWICK_REQUIRE_WINE") == "1",
                        help="fail, instead of skipping, when Wine cannot run here")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    args.native = os.path.abspath(args.native)
    args.songs = os.path.abspath(args.songs)
    args.player = os.path.abspath(args.player)
    args.xmrender = os.path.abspath(args.xmrender or os.path.join(args.windows, "ship", "tools", "xmrender.exe"))
    args.player_xmrender = args.player_xmrender and os.path.abspath(args.player_xmrender)

    wine = Wine(args.wine.split(), os.path.join(os.path.abspath(args.windows), "wineprefix"))
    work = tempfile.mkdtemp(prefix="wine-tests-", dir=os.path.abspath(args.windows))
    try:
        reason = usable(wine, args.xmrender, work)
        if reason:
            print("%s Wine checks: %s" % ("FAIL" if args.require else "SKIP", reason))
            return 1 if args.require else 0
        check_renders(args, wine, work)
        check_player(args, wine, work)
        wine_escape.check_escape(args, wine, work)
    finally:
        wine.stop()
        if args.keep:
            print("work folder kept:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if e2e.failures:
        print("%d Wine check(s) failed" % len(e2e.failures))
        return 1
    print("all Wine checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
