#!/usr/bin/python3
"""A terminal that does not reflow, for the tests: Debian's python3-pyte renders what a program
wrote, at the sizes it was written for.

Reads commands, one per line, from standard input:
    size COLUMNS ROWS    the screen takes this size (rows are cut or padded, never rewrapped)
    data HEX             the program wrote these bytes
Then prints each row of the screen, without trailing blanks and with the blank rows at the bottom
left out, and last "cursor X Y".
"""
import sys

import pyte


def print_screen(screen):
    """Prints each row of `screen` without trailing blanks, the blank rows at the bottom left out,
    then "cursor X Y"."""
    # Each cell's text in turn (a wide character's second cell holds none); not pyte's display,
    # which fails on a wide character whose first cell was written over.
    rows = ["".join(screen.buffer[y][x].data for x in range(screen.columns)).rstrip()
            for y in range(screen.lines)]
    while rows and not rows[-1]:
        rows.pop()
    for row in rows:
        print(row)
    print(f"cursor {screen.cursor.x} {screen.cursor.y}")


def main():
    screen = None
    stream = None
    for command in sys.stdin:
        words = command.split()
        if not words:
            continue
        if words[0] == "size":
            columns, rows = int(words[1]), int(words[2])
            if screen is None:
                screen = pyte.Screen(columns, rows)
                stream = pyte.ByteStream(screen)
            else:
                screen.resize(rows, columns)
        elif words[0] == "data" and len(words) > 1:
            stream.feed(bytes.fromhex(words[1]))
    print_screen(screen)


if __name__ == "__main__":
    main()
