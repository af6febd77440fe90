#!/usr/bin/python3
"""A live terminal for the tests: runs a program on a pty and renders what it writes with Debian's
python3-pyte as it comes, answering cursor position requests (ESC [6n) as a terminal does. pyte
draws each emoji of a joined sequence in its own two columns (a family of three takes six), as
xterm, VTE and kitty do, and unlike tmux. It does not reflow its rows.

Usage: live_vt.py COLUMNS ROWS PROGRAM [ARGUMENT...]
Reads steps from standard input, one per line, then runs them in order:
    wait HEX     waits until the program has written these bytes (at most 15 s)
    keys HEX     types these bytes, in one write
    settle       waits until the program has written nothing for 300 ms
    show         settles, then prints each row of the screen (without trailing blanks, the blank
                 rows at the bottom left out), then "cursor X Y", then "--"
    requests     prints how many cursor position requests the program has made so far
At the end the program, if still running, is sent SIGTERM.
"""
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time

import pyte

from vt_screen import print_screen


class AnsweringScreen(pyte.Screen):
    def __init__(self, columns, rows, master):
        super().__init__(columns, rows)
        self.master = master
        self.requests = 0

    def report_device_status(self, mode):
        if mode == 6:
            self.requests += 1
        super().report_device_status(mode)

    def write_process_input(self, data):
        os.write(self.master, data.encode())


def pump(master, stream, quiet_for, written):
    """Feeds the emulator until the program has been quiet for `quiet_for` seconds."""
    while True:
        ready, _, _ = select.select([master], [], [], quiet_for)
        if not ready:
            return
        try:
            data = os.read(master, 65536)
        except OSError:
            return
        if not data:
            return
        written += data
        # A byte at a time: pyte 0.8 drops the rest of a run of text after a zero-width joiner,
        # and here each run is one character.
        for byte in data:
            stream.feed(bytes([byte]))


def show(screen):
    print_screen(screen)
    print("--", flush=True)


def main():
    columns, rows = int(sys.argv[1]), int(sys.argv[2])
    steps = sys.stdin.read().splitlines()
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    environment = dict(os.environ, TERM="xterm")
    program = subprocess.Popen(sys.argv[3:], stdin=slave, stdout=slave, stderr=slave,
                               preexec_fn=controlling_terminal, env=environment)
    os.close(slave)
    screen = AnsweringScreen(columns, rows, master)
    stream = pyte.ByteStream(screen)
    written = bytearray()
    for step in steps:
        words = step.split()
        if not words:
            continue
        if words[0] == "wait":
            deadline = time.monotonic() + 15
            while bytes.fromhex(words[1]) not in written and time.monotonic() < deadline:
                pump(master, stream, 0.05, written)
        elif words[0] == "keys":
            os.write(master, bytes.fromhex(words[1]))
        elif words[0] == "settle":
            pump(master, stream, 0.3, written)
        elif words[0] == "show":
            pump(master, stream, 0.3, written)
            show(screen)
        elif words[0] == "requests":
            print(f"requests {screen.requests}", flush=True)
    if program.poll() is None:
        program.send_signal(signal.SIGTERM)
    deadline = time.monotonic() + 5
    while program.poll() is None and time.monotonic() < deadline:
        pump(master, stream, 0.05, written)
    os.close(master)


if __name__ == "__main__":
    main()
