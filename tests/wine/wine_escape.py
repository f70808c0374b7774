"""The Windows player's Escape key under Wine, in a pseudo-terminal.

Wine hosts the program's console in the terminal it was started from; the console's
input then holds the keys typed there, which is where the player reads an Escape
press. The player runs with no sound device (so its song clock never moves and only
a key can end it): a cursor key (an escape sequence) leaves it playing, Escape ends it
with exit code 0."""
import os
import select
import signal
import subprocess
import time

import player_e2e as e2e  # check

START_TIMEOUT = 300   # the box appears (a first start of Wine under emulation is slow)
EXIT_TIMEOUT = 120    # Escape to the end of the process, under emulation


class Console:
    """A Windows program under Wine with a pseudo-terminal for its console."""

    def __init__(self, wine, program, cwd, env):
        self.master, slave = os.openpty()
        self.output = bytearray()
        self.process = subprocess.Popen(wine.command + [program], cwd=cwd, env=env, stdin=slave, stdout=slave,
                                        stderr=slave, start_new_session=True)
        os.close(slave)

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    return
                self.output.extend(data)

    def text(self):
        return bytes(self.output).decode("utf-8", "replace")

    def wait_for(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and not predicate():
            self.pump(0.2)
        return predicate()

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(10)
        os.close(self.master)


def check_escape(args, wine, work):
    print("== brindlewick.exe under Wine in a pseudo-terminal: Escape typed into its console")
    env = dict(wine.env, TERM="xterm", PULSE_SERVER="unix:" + os.path.join(work, "no-sound-server"))
    console = Console(wine, args.player, work, env)
    try:
        last_line = e2e.BOX.splitlines()[-1]
        shown = console.wait_for(lambda: last_line in console.text() or console.process.poll() is not None,
                                 START_TIMEOUT)
        if not e2e.check(shown and console.process.poll() is None, "escape: the player shows its box and waits"):
            print("     output: %r" % console.text()[-600:])
            return
        os.write(console.master, b"\x1b[A")  # cursor up: an escape sequence, not Escape
        console.pump(3.0)
        e2e.check(console.process.poll() is None, "escape: a cursor key does not end the player")
        typed = time.monotonic()
        os.write(console.master, b"\x1b")
        ended = console.wait_for(lambda: console.process.poll() is not None, EXIT_TIMEOUT)
        e2e.check(ended and console.process.returncode == 0,
                  "escape: Escape ends the player with exit code 0 (status %s, %.1f s after the key)"
                  % (console.process.returncode, time.monotonic() - typed))
    finally:
        console.close()
