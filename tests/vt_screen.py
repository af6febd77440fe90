#!/usr/bin/python3
"""A terminal that does not reflow, for the tests: Debian's python3-pyte renders what a program
wrote, at the sizes it was written for.

Reads commands, one per line, from standard input:
    size COLUMNS ROWS    the screen takes this size (rows are cut or padded, never rewrapped)
    data HEX             the program wrote these bytes
Then prints each row of the screen, without trailing blanks and with the blank rows at the bottom
left out, and last "cursor X Y".

Each character takes the columns xterm gives it (below), not those of the python3-wcwidth that pyte
would ask: its tables change between releases (0.2.13, in Debian 13, counts an emoji's skin tone
and some 700 other characters as no width, which pyte then leaves out of the screen altogether).
"""
import sys
import unicodedata

import pyte
import pyte.screens


def xterm_width(char):
    """The columns xterm gives a character, by the rules of Markus Kuhn's wcwidth, which its tables
    follow: -1 for a control (pyte draws nothing), none for a mark (Mn, Me) or a format character
    (Cf) but the soft hyphen, nor for a medial vowel or final consonant of Hangul's conjoining
    jamo, two for East Asian Wide and Fullwidth, one for the rest. Python's own Unicode data gives
    the categories and widths. Each emoji of a sequence is then drawn apart, two columns each."""
    if unicodedata.category(char) == "Cc":
        return -1
    if char == "\u00ad":
        return 1
    if (unicodedata.category(char) in ("Mn", "Me", "Cf") or unicodedata.combining(char)
            or "\u1160" <= char <= "\u11ff"):
        return 0
    return 2 if unicodedata.east_asian_width(char) in ("W", "F") else 1


# pyte asks its module's wcwidth for each character it draws or displays.
pyte.screens.wcwidth = xterm_width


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
