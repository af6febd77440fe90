#!/usr/bin/python3
"""Prints the table of East Asian Ambiguous code points for src/screen/cluster_widths.cpp, from the
Unicode data that Python carries: run it and paste its output over the table when Unicode moves.

Combining marks (Mn, Me) are left out: they join the character before them and take no column of
their own. Private use characters stay in: fonts give them one column or two.
"""
import unicodedata


def ranges():
    start = None
    for code_point in range(0x110000):
        character = chr(code_point)
        ambiguous = (unicodedata.east_asian_width(character) == "A"
                     and unicodedata.category(character) not in ("Mn", "Me"))
        if ambiguous and start is None:
            start = code_point
        elif not ambiguous and start is not None:
            yield start, code_point - 1
            start = None
    if start is not None:
        yield start, 0x10FFFF


def main():
    print(f"// East Asian Ambiguous, Unicode {unicodedata.unidata_version}"
          " (tools/ambiguous_widths.py)")
    print("constexpr std::array ambiguous_ranges{")
    items = [f"Range{{0x{first:04X}, 0x{last:04X}}}," for first, last in ranges()]
    line = "   "
    for item in items:
        if len(line) + 1 + len(item) > 100:
            print(line)
            line = "   "
        line += " " + item
    print(line)
    print("};")


if __name__ == "__main__":
    main()
