#!/usr/bin/python3
"""A live terminal for the tests: runs a program on a pty and renders what it writes with Debian's
python3-pyte as it comes, answering cursor position requests (ESC [6n) as a terminal does. With
xterm's widths (vt_screen.py), pyte draws each emoji of a joined sequence in its own two columns
(a family of three takes six), as xterm, VTE and kitty do, and unlike tmux. It does not reflow
its rows.

Usage: live_vt.py COLUMNS ROWS PROGRAM [ARGUMENT...]
Reads steps from standard input, one per line, then runs them in order:
    wait HEX     waits until the program has written these bytes (at most 15 s)
    keys HEX     types these bytes, in one write
    settle       waits until the program has written nothing for 300 ms
    show         settles, then prints each row of the screen (without trailing blanks, the blank
                 rows at the bottom left out), then "cursor X Y", then "--"
    requests     prints how many cursor position requests the program has made so far
    bursts       prints in how many bursts they came: a burst is the requests that came before
                 any answer to them was written (with a delay, all those of one drawing)
    delay MS     later answers are written MS milliseconds after their request
    split MS     later position answers come in two writes MS milliseconds apart, cut after
                 "ESC [ row ;"; every answer (device attributes too) still comes in order
    before HEX   each later position answer is written right after these bytes, in the same
                 write, as a key typed just before the answer left the terminal
    silent       later requests are not answered
    size COLUMNS the terminal takes this many columns (pyte does not reflow)
    signal NAME  sends the program this signal (TERM, TSTP, ...)
    probes       prints, for each request so far, the screen's first row as it was when the
                 request came, as "probe ROW"
    marking      prints "marking on" if the program has turned bracketed paste on (ESC [?2004h)
                 and not off (ESC [?2004l) since, by the bytes it wrote, else "marking off"
    paste HEX    pastes these bytes, in one write: between ESC [200~ and ESC [201~ if marking is
                 on, as a terminal does, else as they are
    open HEX     the start of a paste: these bytes after ESC [200~, if marking is on
    close        the end of that paste: ESC [201~, if its start had one
    written      prints "written HEX": the bytes the program wrote since the last "written" (or
                 the start), as far as they have been read (after a settle, all of them)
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
        self.bursts = 0
        self.answered = True  # since the last request: the next one starts a burst
        self.probes = []
        self.delay = 0.0
        self.split = None
        self.before = b""
        self.silent = False
        self.due = []  # (when, bytes), in order

    def report_device_status(self, mode):
        if mode == 6:
            self.requests += 1
            if self.answered:
                self.bursts += 1
                self.answered = False
            # The cells' own text: pyte's display fails on a wide character written over.
            self.probes.append("".join(self.buffer[0][x].data
                                       for x in range(self.columns)).rstrip())
            if self.silent:
                return
        super().report_device_status(mode)

    def write_process_input(self, data):
        answer = data.encode()
        when = time.monotonic() + self.delay
        # Only a position report is split, or has a key typed before it; the device attributes
        # answer that follows it comes as it is, after it.
        before = self.before if answer.endswith(b"R") else b""
        if self.split is not None and b";" in answer:
            cut = answer.index(b";") + 1
            self.due.append((when, before + answer[:cut]))
            self.due.append((when + self.split, answer[cut:]))
        else:
            self.due.append((when, before + answer))

    def send_due(self):
        """Writes the answers that are due; returns the seconds until the next one, or None."""
        while self.due and self.due[0][0] <= time.monotonic():
            os.write(self.master, self.due.pop(0)[1])
            self.answered = True
        return max(0.0, self.due[0][0] - time.monotonic()) if self.due else None


def pump(master, stream, quiet_for, written):
    """Feeds the emulator until the program has been quiet for `quiet_for` seconds, and no
    answer is left to send."""
    screen = stream.listener
    while True:
        next_answer = screen.send_due()
        wait = quiet_for if next_answer is None else min(quiet_for, next_answer)
        ready, _, _ = select.select([master], [], [], wait)
        if not ready:
            if next_answer is None:
                return
            continue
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


def marking(written):
    return written.rfind(b"\x1b[?2004h") > written.rfind(b"\x1b[?2004l")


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
    paste_marked = False
    reported = 0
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
        elif words[0] == "bursts":
            print(f"bursts {screen.bursts}", flush=True)
        elif words[0] == "delay":
            screen.delay = int(words[1]) / 1000
        elif words[0] == "split":
            screen.split = int(words[1]) / 1000
        elif words[0] == "before":
            screen.before = bytes.fromhex(words[1])
        elif words[0] == "silent":
            screen.silent = True
        elif words[0] == "size":
            columns = int(words[1])
            screen.resize(rows, columns)
            fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        elif words[0] == "signal":
            program.send_signal(getattr(signal, "SIG" + words[1]))
        elif words[0] == "marking":
            print("marking " + ("on" if marking(written) else "off"), flush=True)
        elif words[0] in ("paste", "open"):
            paste_marked = marking(written)
            start, end = (b"\x1b[200~", b"\x1b[201~") if paste_marked else (b"", b"")
            os.write(master, start + bytes.fromhex(words[1]) + (end if words[0] == "paste" else b""))
        elif words[0] == "close":
            if paste_marked:
                os.write(master, b"\x1b[201~")
        elif words[0] == "written":
            print(f"written {bytes(written[reported:]).hex()}", flush=True)
            reported = len(written)
        elif words[0] == "probes":
            for probe in screen.probes:
                print(f"probe {probe}", flush=True)
    if program.poll() is None:
        program.send_signal(signal.SIGTERM)
    deadline = time.monotonic() + 5
    while program.poll() is None and time.monotonic() < deadline:
        pump(master, stream, 0.05, written)
    os.close(master)


if __name__ == "__main__":
    main()
