#!/usr/bin/env python3
"""A minimal job-control shell for the end-to-end test.

Runs as the session leader of a pseudo-terminal (its standard input), starts one
program in its own process group in the foreground, and on SIGUSR1 takes the terminal
back (the program goes to the background), on SIGUSR2 hands it to the program again.
While it holds the terminal it reads what is typed, as a shell would, and counts it.

Usage: jobshell.py STATE_DIR PROGRAM [ARGS...]
Writes STATE_DIR/pid (the program's pid), STATE_DIR/typed (bytes read while in front)
and, when the program has ended, STATE_DIR/exit ("<status> <monotonic time>").
"""
import os
import select
import signal
import sys
import termios
import threading
import time

state_dir = sys.argv[1]
program = sys.argv[2:]

signal.signal(signal.SIGTTOU, signal.SIG_IGN)
signal.signal(signal.SIGTTIN, signal.SIG_IGN)
cooked = termios.tcgetattr(0)

ready_read, ready_write = os.pipe()
child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    os.read(ready_read, 1)  # wait until the terminal is ours
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    signal.signal(signal.SIGTTIN, signal.SIG_DFL)
    os.execv(program[0], program)
try:
    os.setpgid(child, child)
except OSError:
    pass  # the child has done it already
os.tcsetpgrp(0, child)
os.write(ready_write, b"g")

with open(os.path.join(state_dir, "pid.tmp"), "w") as f:
    f.write(str(child))
os.rename(os.path.join(state_dir, "pid.tmp"), os.path.join(state_dir, "pid"))

in_front = False
typed = bytearray()


def take_terminal(signum, frame):
    global in_front
    os.tcsetpgrp(0, os.getpgrp())
    # Like a shell reading a command line: character at a time, no echo.
    mode = termios.tcgetattr(0)
    mode[3] &= ~(termios.ICANON | termios.ECHO)
    mode[6][termios.VMIN] = 1
    mode[6][termios.VTIME] = 0
    termios.tcsetattr(0, termios.TCSANOW, mode)
    in_front = True


def give_terminal(signum, frame):
    global in_front
    in_front = False
    # Hand the terminal back in the mode the session started with.
    termios.tcsetattr(0, termios.TCSANOW, cooked)
    os.tcsetpgrp(0, child)


signal.signal(signal.SIGUSR1, take_terminal)
signal.signal(signal.SIGUSR2, give_terminal)

result = {}


def wait_for_child():
    _, status = os.waitpid(child, 0)
    result["time"] = time.monotonic()
    result["status"] = status


waiter = threading.Thread(target=wait_for_child)
waiter.start()
while waiter.is_alive():
    if in_front:
        readable, _, _ = select.select([0], [], [], 0.01)
        if readable and in_front:
            data = os.read(0, 64)
            typed.extend(data)
            with open(os.path.join(state_dir, "typed"), "wb") as f:
                f.write(bytes(typed))
    else:
        waiter.join(0.01)

status = result["status"]
code = os.waitstatus_to_exitcode(status)
with open(os.path.join(state_dir, "exit.tmp"), "w") as f:
    f.write("%d %.6f" % (code, result["time"]))
os.rename(os.path.join(state_dir, "exit.tmp"), os.path.join(state_dir, "exit"))
