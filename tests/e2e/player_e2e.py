#!/usr/bin/env python3
"""End-to-end test of the player on Linux, with real parts only.

Starts a PulseAudio server of its own with a null sink, points ALSA's default device at
it, records the sink's monitor, and runs the real player in a pseudo-terminal under a
small job-control shell (jobshell.py). Checks:
  - the terminal shows the title and the credits box as UTF-8, and is back in its
    original mode after the run; the terminal's own title is saved before the player's
    is set and restored at the end (none of it when TERM is unset or "dumb");
  - escape sequences (cursor and function keys, Alt+key) do not end the player, nor does
    Escape while it is in the background; Escape in the foreground ends it with status 0
    once the sound it has handed the server has played out and faded (about 0.25 s);
  - the recorded sound is the song: after aligning the start it equals the PCM that the
    offline renderer writes (sample for sample, or with a correlation above 0.999 when
    the server has changed the samples), over at least three seconds;
  - Ctrl+Z suspends the player with the terminal restored, and it reads keys again
    when continued;
  - SIGINT, SIGTERM, SIGHUP and SIGQUIT end the player cleanly with status 0, terminal
    restored;
  - with no reachable sound server, the player says so in one line on standard error
    that names the cause, stays silent, and Escape still ends it with status 0; with no
    terminal either, it ends at once after that line, with status 0;
  - with --stall-preload, the mixer thread stops for longer than the ring lasts: the
    sound pauses (a gap of silence) and goes on where it stopped, with nothing of the
    ring's old sound heard;
  - with --refuse-setup-preload, the device opens but its set-up (which runs while the
    player starts) fails: the same, and nothing reaches the sound server;
  - with --limited-player (a build with a short time limit), started with no terminal,
    the song clock ends the run on time with status 0;
  - with --once-player (a build that plays its song once, with a song of --once-ms),
    started with no terminal, the song's end ends the run on time with status 0;
  - with the sound server stopped (SIGSTOP) while the player plays, Escape and SIGTERM
    each still end the player within about a second with status 0 and the terminal
    restored: a device that does not answer is left behind;
  - with --only plays (for a sanitizer build of the player: the ThreadSanitizer run of
    the test script), the player plays --play-seconds into the sound server, Escape ends
    it with status 0, and nothing is said on standard error (a sanitizer's report).

Usage: player_e2e.py --player PATH [--xmrender PATH --song PATH] [--exit-limit-ms N]
                     [--limited-player PATH --limit-ms N] [--once-player PATH --once-ms N]
                     [--refuse-setup-preload PATH]
                     [--stall-preload PATH] [--only NAME,...] [--credits-source PATH]

With --credits-source (a player built with an own song), the title and the box expected
are read from that generated source instead of the built-in song's.
"""
import argparse
import array
import fcntl
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = '" Brindlewick " by Vennick [press ESC to exit]'
SAVE_TITLE = "\x1b[22;0t"     # the terminal's title pushed on its stack
RESTORE_TITLE = "\x1b[23;0t"  # and popped
BOX = (
    "╔═════════════════════════════════╗\n"
    "║ \"BRINDLEWICK\"                   ║\n"
    "║─────────────────────────────────║\n"
    "║ Music : Vennick                 ║\n"
    "║ Code  : Pellidor/Wisterly       ║\n"
    "╠═════════════════════════════════╣\n"
    "║ Visit : www.brindlewick.invalid ║\n"
    "║       : tunes.vennick.invalid   ║\n"
    "║─────────────────────────────────║\n"
    "║  Greetings to all our Friends!  ║\n"
    "╚═════════════════════════════════╝\n"
)
RATE = 44100
PLAY_SECONDS = 6.0         # how long the recorded run plays before Escape
MIN_COMPARED_SECONDS = 3.0
EXIT_LIMIT_MS = 350        # Escape to process end (the server's 0.2 s and the fade); see --exit-limit-ms
HUNG_EXIT_LIMIT_MS = 1000  # the same with the sound server stopped (the device is given up on),
                           # plus what --exit-limit-ms allows beyond EXIT_LIMIT_MS

failures = []


def check(condition, message):
    status = "ok  " if condition else "FAIL"
    print("%s %s" % (status, message), flush=True)
    if not condition:
        failures.append(message)
    return condition


def wait_until(predicate, timeout, step=0.005):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


class SoundServer:
    """A PulseAudio server with one null sink, reachable only through our own socket.

    The sink does not rewind: when a stream starts, PulseAudio 16's null sink rewinds to
    mix it in at once and then leaves the stream waiting for about a second after its
    first two buffers (seen with every buffer size). Without rewinds the stream plays
    from its first frame without a pause, and the monitor records all of it."""

    def __init__(self, root):
        self.root = root
        self.socket = os.path.join(root, "native")
        home = os.path.join(root, "home")
        runtime = os.path.join(root, "run")
        os.makedirs(os.path.join(home, ".config", "pulse"))
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
        with open(os.path.join(home, ".config", "pulse", "daemon.conf"), "w") as f:
            f.write("default-sample-format = s16le\ndefault-sample-rate = 44100\n"
                    "alternate-sample-rate = 44100\ndefault-sample-channels = 2\n"
                    "avoid-resampling = yes\nflat-volumes = no\n")
        script = os.path.join(root, "server.pa")
        with open(script, "w") as f:
            f.write("load-module module-null-sink sink_name=e2e rate=44100 format=s16le channels=2 norewinds=1\n"
                    "load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n"
                    "set-default-sink e2e\n" % self.socket)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "ALSA_CONFIG_PATH")}
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        PULSE_SERVER="unix:" + self.socket, LC_ALL="C.UTF-8")
        self.log = open(os.path.join(root, "pulseaudio.log"), "w")
        command = ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F", script,
                   "--use-pid-file=no", "--log-target=stderr"]
        self.process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        ok = wait_until(lambda: self.process.poll() is not None or subprocess.run(
            ["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL).returncode == 0, 15, 0.1)
        if not ok or self.process.poll() is not None:
            self.log.flush()
            print(open(os.path.join(root, "pulseaudio.log")).read())
            raise RuntimeError("the PulseAudio server did not start")

    def record(self, path):
        return subprocess.Popen(["parec", "-d", "e2e.monitor", "--raw", "--format=s16le", "--rate=44100",
                                 "--channels=2", "--latency-msec=20", path],
                                env=self.env, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


class PlayerRun:
    """The player in a pseudo-terminal, started by the job-control shell."""

    def __init__(self, player, env, root, name, term="xterm"):
        env = {k: v for k, v in env.items() if k != "TERM"}
        if term is not None:
            env["TERM"] = term
        self.state = os.path.join(root, name)
        os.makedirs(self.state)
        self.master, self.slave = os.openpty()
        # A terminal in the usual interactive mode, whatever the test runner has.
        mode = termios.tcgetattr(self.slave)
        mode[3] |= termios.ICANON | termios.ECHO | termios.ISIG
        mode[1] |= termios.OPOST | termios.ONLCR
        termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        self.initial_mode = termios.tcgetattr(self.slave)
        self.stderr_path = os.path.join(self.state, "stderr")
        stderr = open(self.stderr_path, "w")
        slave = self.slave

        def become_session_leader():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.shell = subprocess.Popen([sys.executable, os.path.join(HERE, "jobshell.py"), self.state, player],
                                      stdin=slave, stdout=slave, stderr=stderr, env=env,
                                      preexec_fn=become_session_leader, close_fds=True)
        stderr.close()
        self.output = bytearray()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        wait_until(lambda: os.path.exists(os.path.join(self.state, "pid")), 10)
        self.pid = int(open(os.path.join(self.state, "pid")).read())

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.output.extend(data)

    def text(self):
        return bytes(self.output).decode("utf-8", "replace").replace("\r\n", "\n")

    def type(self, data):
        os.write(self.master, data)

    def alive(self):
        return not os.path.exists(os.path.join(self.state, "exit"))

    def wait_exit(self, timeout=10):
        path = os.path.join(self.state, "exit")
        if not wait_until(lambda: os.path.exists(path), timeout, 0.002):
            return None, None
        code, when = open(path).read().split()
        return int(code), float(when)

    def typed_by_shell(self):
        path = os.path.join(self.state, "typed")
        return open(path, "rb").read() if os.path.exists(path) else b""

    def stderr(self):
        return open(self.stderr_path).read()

    def close(self):
        if self.alive():
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.shell.wait(10)
        os.close(self.slave)
        os.close(self.master)


def read_credits_source(path):
    """Takes TITLE and BOX from a generated credits source: the title as decimal byte
    values, the box as hexadecimal ones in code page 437."""
    global TITLE, BOX
    with open(path, encoding="ascii") as f:
        text = f.read()
    title = text[text.index("consoleTitle[]"):text.index(";", text.index("consoleTitle[]"))]
    box = text[text.index("creditsBox["):text.index("};", text.index("creditsBox["))]
    TITLE = bytes(int(v) for v in re.findall(r"\b\d+\b", title.split("=", 1)[1]) if int(v)).decode("ascii")
    BOX = bytes(int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]+)", box)).decode("cp437")


def wait_for_box(run):
    return wait_until(lambda: BOX.splitlines()[-1] in run.text() or not run.alive(), 15, 0.02)


def check_console(run, label):
    text = run.text()
    check(SAVE_TITLE + "\x1b]0;" + TITLE + "\x07" in text,
          label + ": the terminal's title is saved, then the player's is set")
    check(BOX in text, label + ": the credits box is shown as UTF-8, line by line")


def check_title_restored(run, label):
    wait_until(lambda: RESTORE_TITLE in run.text(), 1.0)  # the last output may still be on its way
    text = run.text()
    set_at = text.find("\x1b]0;")
    check(set_at >= 0 and text.find(RESTORE_TITLE, set_at) > set_at and text.count(RESTORE_TITLE) == 1,
          label + ": the terminal's own title is restored once at the end (%r)" % text[-120:])


def check_mode_restored(run, label):
    final = termios.tcgetattr(run.slave)
    check(final == run.initial_mode, label + ": the terminal is back in its original mode")


def read_wav(path):
    with wave.open(path) as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 2 and w.getframerate() == RATE
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
    return samples


def read_raw(path):
    """The whole frames of a raw recording (16-bit stereo, as the recorder writes it)."""
    recording = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    recording.frombytes(data[:len(data) // 4 * 4])
    return recording


def first_sound(samples, threshold=0):
    for i, v in enumerate(samples):
        if abs(v) > threshold:
            return i // 2
    return None


def last_sound(samples):
    for i in range(len(samples) - 1, -1, -1):
        if samples[i] != 0:
            return i // 2
    return None


def correlation(a, a_start, b, b_start, frames):
    sa = sb = saa = sbb = sab = 0.0
    n = frames * 2
    for i in range(n):
        x = a[a_start * 2 + i]
        y = b[b_start * 2 + i]
        sa += x
        sb += y
        saa += x * x
        sbb += y * y
        sab += x * y
    cov = sab - sa * sb / n
    var = (saa - sa * sa / n) * (sbb - sb * sb / n)
    return cov / math.sqrt(var) if var > 0 else 0.0


def find_offset(recording, rec_start, reference, limit):
    """The reference frame at which the recording's first sound is found, or None."""
    window = recording[rec_start * 2:rec_start * 2 + 64].tobytes()
    found = reference[:limit * 2].tobytes().find(window)
    while found >= 0 and found % 4 != 0:  # only whole frames
        found = reference[:limit * 2].tobytes().find(window, found + 1)
    return found // 4 if found >= 0 else None


def envelope(samples, start, frames, step=64):
    return [sum(abs(samples[i]) for i in range((start + k) * 2, (start + k + step) * 2))
            for k in range(0, frames - step, step)]


def best_correlated_offset(recording, rec_start, reference, limit):
    """Coarse search on loudness envelopes (64-frame steps), then a fine search on the
    samples around the best coarse offset."""
    step = 64
    probe = int(0.5 * RATE)
    rec_env = envelope(recording, rec_start, probe, step)
    ref_env = envelope(reference, 0, min(limit + probe, len(reference) // 2), step)
    coarse = max(range(0, len(ref_env) - len(rec_env) + 1),
                 key=lambda k: correlation_plain(rec_env, ref_env[k:k + len(rec_env)])) * step
    fine_span = int(0.05 * RATE)
    candidates = range(max(0, coarse - 320), coarse + 321)
    return max(candidates, key=lambda start: correlation(recording, rec_start, reference, start, fine_span))


def correlation_plain(a, b):
    n = min(len(a), len(b))
    ma, mb = sum(a[:n]) / n, sum(b[:n]) / n
    cov = sum((x - ma) * (y - mb) for x, y in zip(a[:n], b[:n]))
    var = sum((x - ma) ** 2 for x in a[:n]) * sum((y - mb) ** 2 for y in b[:n])
    return cov / math.sqrt(var) if var > 0 else 0.0


FADE_FRAMES = 256  # the player's fade-out where the device can take frames back (alsa_fade.h)


def fade_start(recorded, rendered):
    """The frame where the recording's last FADE_FRAMES or fewer frames begin to be the
    render's falling to silence (gain 256 - i of 256, rounded toward zero), everything
    before equal to the render; None when the recording is not that."""
    frames = len(recorded) // 2
    first = next(i for i, (x, y) in enumerate(zip(recorded, rendered)) if x != y) // 2
    for start in range(first, max(-1, first - FADE_FRAMES, frames - FADE_FRAMES - 1), -1):
        if frames - start > FADE_FRAMES:
            break
        if all(recorded[2 * i + c] == int(rendered[2 * i + c] * (FADE_FRAMES - (i - start)) / FADE_FRAMES)
               for i in range(start, frames) for c in (0, 1)):
            return start
    return None


TAIL_FRAMES = 32            # the end of the sound looked at for a click: the fade's last eighth
TAIL_STEP_SHARE = 0.12      # its largest step between neighbouring samples, of the level before
LEVEL_FRAMES = RATE // 5    # the level: the largest value in the 200 ms before the fade
MIN_LEVEL = 2000            # a level that quiet would tell nothing


def check_tail_fades(recording, label):
    """The sound ends in a fade, not a cut: over the last TAIL_FRAMES frames of sound and the
    step into the silence after them, no value moves by more than TAIL_STEP_SHARE of the
    level before the end. A cut at full level steps by the last value itself (about half
    the level in this song); a fade's last eighth moves by an eighth of the music's steps
    at most (which stay below half the level here)."""
    end = last_sound(recording)
    if not check(end is not None and end > LEVEL_FRAMES + FADE_FRAMES, label + ": the recording holds sound"):
        return
    level_end = end - FADE_FRAMES
    level = max(abs(v) for v in recording[2 * (level_end - LEVEL_FRAMES):2 * level_end])
    if not check(level >= MIN_LEVEL, label + ": the sound before the end is loud enough to tell (%d)" % level):
        return
    padded = recording[2 * (end - TAIL_FRAMES):2 * (end + 1)] + array.array("h", [0, 0])
    step = max(abs(padded[i + 2] - padded[i]) for i in range(len(padded) - 2))
    check(step <= TAIL_STEP_SHARE * level,
          label + ": the sound ramps to silence: the largest step in its last %d frames is %d, %.3f of the level "
          "before (%d; at most %.2f)" % (TAIL_FRAMES, step, step / level, level, TAIL_STEP_SHARE))


def compare_audio(recording, reference, label="audio"):
    """Aligns the recording on the reference and compares what was heard; returns the
    song's frame after the last one heard (None when it could not be aligned).

    The recording of the monitor leaves out the sink's silence before the player starts,
    so the start is found by searching the reference's first half second for the
    recording's first sound; it must be the song's own first sound. A pause in the
    sound (a stall or an underrun) leaves a hole or zeros and breaks the equality."""
    rec_start = first_sound(recording)
    if not check(rec_start is not None, label + ": the recording holds sound"):
        return None
    limit = int(0.5 * RATE)
    ref_start = find_offset(recording, rec_start, reference, limit)
    exact_alignment = ref_start is not None
    if not exact_alignment:
        ref_start = best_correlated_offset(recording, rec_start, reference, limit)
    song_start = first_sound(reference)
    check(ref_start == song_start, label + ": the recording begins with the song's first sound (frame %d of the "
          "render; found at frame %d)" % (song_start, ref_start))
    rec_end = last_sound(recording)
    frames = min(rec_end + 1 - rec_start, len(reference) // 2 - ref_start)
    seconds = frames / RATE
    check(seconds >= MIN_COMPARED_SECONDS,
          label + ": %.2f s of the song were recorded (at least %.1f)" % (seconds, MIN_COMPARED_SECONDS))
    if frames <= 0:
        return None
    a = recording[rec_start * 2:(rec_start + frames) * 2]
    b = reference[ref_start * 2:(ref_start + frames) * 2]
    if a == b:
        check(True, label + ": the recording equals the offline render sample for sample (%.2f s)" % seconds)
        return ref_start + frames
    fade = fade_start(a, b)
    if fade is not None:
        check(True, label + ": the recording equals the offline render sample for sample (%.2f s), then fades "
              "out over %d frames" % (fade / RATE, len(a) // 2 - fade))
        return ref_start + frames
    mismatches = sum(1 for x, y in zip(a, b) if x != y)
    first = next(i for i, (x, y) in enumerate(zip(a, b)) if x != y)
    print("     %d of %d values differ; the first at %.3f s: recorded %d, rendered %d"
          % (mismatches, len(a), first / 2 / RATE, a[first], b[first]))
    span = min(frames, int(3.2 * RATE))
    value = correlation(recording, rec_start, reference, ref_start, span)
    check(value > 0.999, label + ": correlation with the offline render %.6f over %.2f s" % (value, span / RATE))
    return ref_start + frames


def run_recorded(args, server, root):
    print("== a run with the sound recorded: keys, background, Escape")
    recording_path = os.path.join(root, "recording.raw")
    recorder = server.record(recording_path)
    time.sleep(0.5)
    run = PlayerRun(args.player, server.env, root, "recorded")
    try:
        check(wait_for_box(run), "the player shows its box")
        started = time.monotonic()
        check_console(run, "recorded run")

        time.sleep(1.0)
        for keys, name in ((b"\x1b[A", "cursor up"), (b"\x1bOP", "F1"), (b"\x1b[15~", "F5"), (b"\x1bx", "Alt+x")):
            run.type(keys)
            time.sleep(0.15)
        time.sleep(0.2)
        check(run.alive(), "escape sequences (cursor up, F1, F5, Alt+x) do not end the player")

        run.shell.send_signal(signal.SIGUSR1)  # the shell takes the terminal
        time.sleep(0.2)
        run.type(b"\x1b")
        time.sleep(0.5)
        check(run.alive(), "Escape while the player is in the background does nothing")
        check(run.typed_by_shell() == b"\x1b", "the Escape typed meanwhile went to the shell in front")
        run.shell.send_signal(signal.SIGUSR2)  # back to the player, in the original mode
        time.sleep(0.5)
        check(run.alive(), "the player goes on when it is in front again")

        time.sleep(max(0.0, PLAY_SECONDS - (time.monotonic() - started)))
        pressed = time.monotonic()
        run.type(b"\x1b")
        code, ended = run.wait_exit()
        check(code == 0, "Escape ends the player with status 0 (status %s)" % code)
        if ended is not None:
            latency = ended - pressed
            check(latency * 1000 < args.exit_limit_ms, "the process ended %.1f ms after the key (limit %d ms)"
                  % (latency * 1000, args.exit_limit_ms))
        check_mode_restored(run, "recorded run")
        check_title_restored(run, "recorded run")
        check(run.stderr() == "", "nothing on standard error (%r)" % run.stderr()[:200])
    finally:
        stop_recorded(run, recorder)
    recording = read_raw(recording_path)
    compare_audio(recording, render_reference(args, root, "reference", int(PLAY_SECONDS) + 4))
    check_tail_fades(recording, "Escape's end")


def process_state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def suspend_and_continue(run):
    """Ctrl+Z, then continued in the foreground (as the shell's fg does)."""
    run.type(b"\x1a")
    check(wait_until(lambda: process_state(run.pid) == "T", 3), "Ctrl+Z suspends the player")
    check(termios.tcgetattr(run.slave) == run.initial_mode,
          "while suspended, the terminal is in its original mode")
    os.kill(run.pid, signal.SIGCONT)
    wait_until(lambda: process_state(run.pid) not in ("T", None), 3)
    keys_again = wait_until(lambda: not (termios.tcgetattr(run.slave)[3] & (termios.ICANON | termios.ECHO)), 2)
    check(keys_again and run.alive(), "continued in front, the player reads keys again")


def run_signal(args, server, root, signum, name, term="xterm"):
    print("== %s ends the run (TERM %s)" % (name, "unset" if term is None else term))
    run = PlayerRun(args.player, server.env, root, name.lower(), term)
    try:
        check(wait_for_box(run), name + ": the player shows its box")
        if term is None or term == "dumb":
            check("\x1b]" not in run.text() and SAVE_TITLE not in run.text(),
                  name + ": no title escape is sent to a terminal without escapes")
        time.sleep(0.8)
        if signum == signal.SIGINT:
            suspend_and_continue(run)
        check(run.alive(), name + ": the player is still running before the signal")
        os.kill(run.pid, signum)
        code, _ = run.wait_exit()
        check(code == 0, name + " ends the player with status 0 (status %s)" % code)
        check_mode_restored(run, name)
        if term is None or term == "dumb":
            check("\x1b]" not in run.text() and "\x1b[2" not in run.text(),
                  name + ": no title escape at the end either")
        else:
            check_title_restored(run, name)
        check(run.stderr() == "", name + ": nothing on standard error (%r)" % run.stderr()[:200])
    finally:
        run.close()


def run_without_server(args, server, root):
    print("== no reachable sound server")
    env = dict(server.env, PULSE_SERVER="unix:" + os.path.join(root, "no-such-socket"))
    run = PlayerRun(args.player, env, root, "silent")
    try:
        check(wait_for_box(run), "silent: the player shows its box")
        check_console(run, "silent run")
        time.sleep(0.5)
        check(run.alive(), "silent: the player waits for Escape")
        lines = run.stderr().splitlines()
        check(len(lines) == 1 and "no audio output could be opened" in lines[0]
              and "no sound server is running" in lines[0]
              and lines[0].endswith("; the player stays silent until Escape is pressed"),
              "silent: one line on standard error names the cause and what the player does: %r" % lines)
        run.type(b"\x1b")
        code, _ = run.wait_exit()
        check(code == 0, "silent: Escape ends the player with status 0 (status %s)" % code)
        check_mode_restored(run, "silent run")
    finally:
        run.close()


def run_without_server_or_terminal(args, server, root):
    """Nothing can be heard and no key can be typed: nothing else could end the run, so
    it ends right after the line that says why, with status 0."""
    print("== no reachable sound server and no terminal")
    env = dict(server.env, PULSE_SERVER="unix:" + os.path.join(root, "no-such-socket"))
    started = time.monotonic()
    try:
        result = subprocess.run([args.player], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=10)
    except subprocess.TimeoutExpired:
        check(False, "no server, no terminal: the player ends by itself (still running after 10 s)")
        return
    elapsed = time.monotonic() - started
    lines = result.stderr.decode("utf-8", "replace").splitlines()
    check(result.returncode == 0 and elapsed < 2.0,
          "no server, no terminal: status 0 after %.2f s (status %d)" % (elapsed, result.returncode))
    check(len(lines) == 1 and "no sound server is running" in lines[0]
          and lines[0].endswith("; with no sound and no terminal to press Escape in, the player ends now"),
          "no server, no terminal: the one line on standard error, with what the player does: %r" % lines)
    check(result.stdout.decode("utf-8", "replace") == BOX, "no server, no terminal: the box alone on standard output")


def preload_env(server, library, **more):
    """The sound server's environment with a library preloaded into the player (which a
    sanitizer build allows only when told not to insist on being loaded first)."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return dict(server.env, LD_PRELOAD=library, ASAN_OPTIONS=(asan + ":" if asan else "") + "verify_asan_link_order=0",
                **more)


def start_recorded(args, server, root, name, env):
    """Starts recording the sink, then the player: (recorder, run, recording path)."""
    recording_path = os.path.join(root, name + ".raw")
    recorder = server.record(recording_path)
    time.sleep(0.3)
    return recorder, PlayerRun(args.player, env, root, name), recording_path


def stop_recorded(run, recorder):
    """Ends the player (if it still runs) and then the recording."""
    run.close()
    time.sleep(0.3)
    recorder.terminate()
    recorder.wait(5)


def render_reference(args, root, name, seconds):
    """The offline render of the player's song, for comparing with what was heard."""
    path = os.path.join(root, name + ".wav")
    subprocess.run([args.xmrender, "--seconds", str(seconds), args.song, path], check=True,
                   stdout=subprocess.DEVNULL)
    return read_wav(path)


def run_stalled_mixer(args, server, root):
    """The mixer thread stops for 3 s (longer than the 2 s ring) after 2 s of playing.
    The device plays what was rendered, then silence until the mixer is back; what is
    heard is the song without a jump: after the gap it goes on where it stopped."""
    print("== the mixer thread stops for longer than the ring lasts")
    env = preload_env(server, args.stall_preload, E2E_STALL_MIXER="2000:3000")
    recorder, run, recording_path = start_recorded(args, server, root, "stalled", env)
    try:
        check(wait_for_box(run), "stalled mixer: the player shows its box")
        time.sleep(9.0)
        check(run.alive(), "stalled mixer: the player goes on after the stall")
        run.type(b"\x1b")
        code, _ = run.wait_exit()
        check(code == 0, "stalled mixer: Escape ends the player with status 0 (status %s)" % code)
    finally:
        stop_recorded(run, recorder)
    check_continuous(read_raw(recording_path), render_reference(args, root, "stalled-reference", 14), "stalled mixer")


def silent_gaps(samples, start, end, shortest=32):
    """(first frame, length) of each run of at least `shortest` silent frames between
    start and end."""
    gaps = []
    run = None
    for i in range(start, end):
        silent = samples[2 * i] == 0 and samples[2 * i + 1] == 0
        if silent and run is None:
            run = i
        elif not silent and run is not None:
            if i - run >= shortest:
                gaps.append((run, i - run))
            run = None
    return gaps


def check_continuous(recording, reference, label):
    """The recording is the song from its start with gaps of silence put in: each stretch
    between gaps equals the render where the previous stretch ended (the last one up to
    the fade-out at the end), apart from silence that the song itself has there. Old sound after a gap would be found earlier in the
    song (a ring earlier), or nowhere."""
    start = first_sound(recording)
    if not check(start is not None, label + ": the recording holds sound"):
        return
    end = last_sound(recording) + 1
    gaps = silent_gaps(recording, start, end, RATE // 10)
    check(len(gaps) >= 1, label + ": the stall left a gap of silence (%s)"
          % ", ".join("%.2f s at %.2f s" % (n / RATE, (g - start) / RATE) for g, n in gaps))
    song_at = first_sound(reference)
    at = start
    compared = 0
    for first, length in gaps + [(end, 0)]:
        frames = first - at
        if frames > 0:
            offset = find_offset(recording, at, reference, len(reference) // 2 - 64)
            if offset is None or offset < song_at or any(reference[song_at * 2:offset * 2]):
                check(False, "%s: the sound at %.3f s of the recording goes on from %.3f s of the song (found at %s)"
                      % (label, (at - start) / RATE, song_at / RATE,
                         "nowhere" if offset is None else "%.3f s" % (offset / RATE)))
                return
            heard, song = recording[at * 2:first * 2], reference[offset * 2:(offset + frames) * 2]
            # The last stretch may end in the fade-out.
            same = heard == song or (first == end and fade_start(heard, song) is not None)
            if not check(same, "%s: %.2f s of sound from %.3f s of the recording equal the song from %.3f s on"
                         % (label, frames / RATE, (at - start) / RATE, offset / RATE)):
                return
            song_at = offset + frames
            compared += frames
        at = first + length
    check(compared >= 4 * RATE, "%s: %.2f s of sound compared, before and after the gap" % (label, compared / RATE))


def run_setup_refused(args, server, root):
    """The device opens, so the player starts playing, but its set-up (which runs while
    the player renders its first seconds) fails: one line says so, the player stays
    silent until Escape and ends with status 0."""
    print("== the device opens but refuses to be set up")
    env = preload_env(server, args.refuse_setup_preload)
    recorder, run, recording_path = start_recorded(args, server, root, "refused", env)
    try:
        check(wait_for_box(run), "refused set-up: the player shows its box")
        time.sleep(1.0)
        check(run.alive(), "refused set-up: the player waits for Escape")
        lines = run.stderr().splitlines()
        check(len(lines) == 1 and "no audio output could be opened" in lines[0] and "refused" in lines[0]
              and lines[0].endswith("; the player stays silent until Escape is pressed"),
              "refused set-up: one line on standard error says why and what the player does: %r" % lines)
        run.type(b"\x1b")
        code, _ = run.wait_exit()
        check(code == 0, "refused set-up: Escape ends the player with status 0 (status %s)" % code)
        check_mode_restored(run, "refused set-up")
    finally:
        stop_recorded(run, recorder)
    recording = read_raw(recording_path)
    check(first_sound(recording) is None, "refused set-up: nothing was heard (%d frames recorded)" % (len(recording) // 2))


def run_server_hung(args, root):
    """The sound server stops answering (SIGSTOP) while the player plays: Escape, and
    separately SIGTERM, still end the run at once. A server of its own, so that the other
    parts never meet a server that has been stopped."""
    limit = HUNG_EXIT_LIMIT_MS + max(0, args.exit_limit_ms - EXIT_LIMIT_MS)
    hung_root = os.path.join(root, "hung")
    os.makedirs(hung_root)
    server = SoundServer(hung_root)
    try:
        for name, end in (("Escape", lambda run: run.type(b"\x1b")),
                          ("SIGTERM", lambda run: os.kill(run.pid, signal.SIGTERM))):
            print("== the sound server stops answering, then %s" % name)
            label = "hung server, " + name
            run = PlayerRun(args.player, server.env, hung_root, "hung-" + name.lower())
            try:
                check(wait_for_box(run), label + ": the player shows its box")
                time.sleep(2.0)
                os.kill(server.process.pid, signal.SIGSTOP)
                time.sleep(0.5)
                check(run.alive(), label + ": the player still runs with the server stopped")
                asked = time.monotonic()
                end(run)
                code, ended = run.wait_exit(5)
                check(code == 0, label + ": the player ends with status 0 (status %s)" % code)
                if ended is not None:
                    latency = (ended - asked) * 1000
                    check(latency < limit, label + ": the process ended %.0f ms after it was asked "
                          "(limit %d ms)" % (latency, limit))
                check_mode_restored(run, label)
                check_title_restored(run, label)
                check(run.stderr() == "", label + ": nothing on standard error (%r)" % run.stderr()[:200])
            finally:
                os.kill(server.process.pid, signal.SIGCONT)
                run.close()
    finally:
        server.close()


def run_plays(args, server, root):
    print("== the player plays for %.1f s and Escape ends it" % args.play_seconds)
    run = PlayerRun(args.player, server.env, root, "plays")
    try:
        check(wait_for_box(run), "plays: the player shows its box")
        time.sleep(args.play_seconds)
        check(run.alive(), "plays: the player is still playing")
        run.type(b"\x1b")
        code, _ = run.wait_exit(30)
        check(code == 0, "plays: Escape ends the player with status 0 (status %s)" % code)
        check(run.stderr() == "", "plays: nothing on standard error:\n%s" % run.stderr()[-6000:])
    finally:
        run.close()


def run_time_limit(args, server, root):
    """The song clock ends the run: a build of the program with a short limit, started
    with no terminal at all (no key can be read, no title is set). Recorded: the song
    is heard to the limit and fades out over the frames just before it."""
    print("== the time limit ends the run (a build with %d ms), no terminal" % args.limit_ms)
    recording_path = os.path.join(root, "limit.raw")
    recorder = server.record(recording_path)
    time.sleep(0.5)
    started = time.monotonic()
    try:
        result = subprocess.run([args.limited_player], env=server.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=args.limit_ms / 1000 + 30)
        elapsed = time.monotonic() - started
        time.sleep(0.3)
    finally:
        recorder.terminate()
        recorder.wait(5)
    limit = args.limit_ms / 1000
    check(result.returncode == 0, "time limit: status 0 (status %d)" % result.returncode)
    # The clock read is the stamp of the block being heard, at most one block ahead; the
    # load and the first two seconds' mixing come before the sound starts.
    check(limit - 0.1 <= elapsed <= limit + 1.0,
          "time limit: the run lasted %.2f s for a limit of %.2f s of song time" % (elapsed, limit))
    check(result.stdout.decode("utf-8", "replace") == BOX,
          "time limit: the box alone on standard output, as UTF-8, and no title")
    check(result.stderr == b"", "time limit: nothing on standard error (%r)" % result.stderr[:200])
    if not (args.xmrender and args.song):
        return
    recording = read_raw(recording_path)
    limit_frame = args.limit_ms * RATE // 1000
    reference = render_reference(args, root, "limit-reference", args.limit_ms // 1000 + 2)
    heard_to = compare_audio(recording, reference, "time limit")
    # The fade ends at the limit's frame; its last frames round to 0.
    check(heard_to is not None and limit_frame - FADE_FRAMES < heard_to <= limit_frame,
          "time limit: the sound ends at the limit (song frame %s heard last; the limit is frame %d)"
          % (heard_to - 1 if heard_to is not None else None, limit_frame))
    check_tail_fades(recording, "the time limit's end")


def run_once_through(args, server):
    """A build that plays its song once through and ends (BRINDLEWICK_TIME_LIMIT_MS=song),
    with no terminal: it ends when the song comes back to its start, with status 0."""
    print("== a build that plays its song once ends at the song's end (%d ms), no terminal" % args.once_ms)
    started = time.monotonic()
    result = subprocess.run([args.once_player], env=server.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=args.once_ms / 1000 + 30)
    elapsed = time.monotonic() - started
    length = args.once_ms / 1000
    check(result.returncode == 0, "once through: status 0 (status %d)" % result.returncode)
    # It ends once the block after the song's return is heard: up to two blocks late.
    check(length - 0.1 <= elapsed <= length + 1.0,
          "once through: the run lasted %.2f s for a song of %.2f s" % (elapsed, length))
    check(result.stderr == b"", "once through: nothing on standard error (%r)" % result.stderr[:200])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--player", required=True)
    parser.add_argument("--xmrender", help="the offline renderer, for the parts that compare the sound")
    parser.add_argument("--song", help="the player's song, for the parts that compare the sound")
    parser.add_argument("--exit-limit-ms", type=int, default=EXIT_LIMIT_MS,
                        help="longest time from Escape to the end of the process (a sanitizer build's "
                             "leak scan at exit needs more)")
    parser.add_argument("--limited-player", help="a build of the player with a short time limit")
    parser.add_argument("--limit-ms", type=int, default=5000, help="that build's limit, ms of song time")
    parser.add_argument("--once-player", help="a build of the player that plays its song once through")
    parser.add_argument("--once-ms", type=int, default=3000, help="that build's song's length once through, ms")
    parser.add_argument("--refuse-setup-preload", help="a library that makes the sound device refuse its set-up")
    parser.add_argument("--credits-source", help="the generated title and box of a player with an own song")
    parser.add_argument("--stall-preload", help="a library that stops the mixer thread once for a while")
    parser.add_argument("--only", help="run only these parts, by name (recorded, sigint, sigterm, sighup, "
                        "sigquit, silent, unattended, hung, refused, stalled, limit, once; and plays, which runs only "
                        "when named), comma-separated")
    parser.add_argument("--play-seconds", type=float, default=4.0, help="how long the plays part plays")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    if args.credits_source:
        read_credits_source(args.credits_source)
    wanted = set(args.only.split(",")) if args.only else {"recorded"}
    if wanted & {"recorded", "stalled"} and not (args.xmrender and args.song):
        parser.error("the recorded and stalled parts need --xmrender and --song")

    root = tempfile.mkdtemp(prefix="player-e2e-")
    server = SoundServer(root)
    try:
        steps = [
            ("plays", lambda: run_plays(args, server, root)),
            ("recorded", lambda: run_recorded(args, server, root)),
            ("sigint", lambda: run_signal(args, server, root, signal.SIGINT, "SIGINT")),
            ("sigterm", lambda: run_signal(args, server, root, signal.SIGTERM, "SIGTERM", term=None)),
            ("sighup", lambda: run_signal(args, server, root, signal.SIGHUP, "SIGHUP", term="dumb")),
            ("sigquit", lambda: run_signal(args, server, root, signal.SIGQUIT, "SIGQUIT")),
            ("silent", lambda: run_without_server(args, server, root)),
            ("unattended", lambda: run_without_server_or_terminal(args, server, root)),
            ("hung", lambda: run_server_hung(args, root)),
        ]
        if args.refuse_setup_preload:
            steps.append(("refused", lambda: run_setup_refused(args, server, root)))
        if args.stall_preload:
            steps.append(("stalled", lambda: run_stalled_mixer(args, server, root)))
        if args.limited_player:
            steps.append(("limit", lambda: run_time_limit(args, server, root)))
        if args.once_player:
            steps.append(("once", lambda: run_once_through(args, server)))
        only = set(args.only.split(",")) if args.only else {name for name, _ in steps if name != "plays"}
        for name, step in steps:
            if name in only:
                step()
    finally:
        server.close()
        if args.keep:
            print("work folder kept:", root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
