#!/usr/bin/env python3
"""Writes the configuration program's icon: a 32 x 32 true-colour icon of a
scanner lid over a page with two sliders, drawn here at build time."""
import struct
import sys

SIZE = 32


def pixel(x, y):
    # body of the scanner
    if 4 <= x < 28 and 18 <= y < 27:
        return (60, 70, 90, 255) if y in (18, 26) or x in (4, 27) else (110, 125, 150, 255)
    # the page coming out of it
    if 8 <= x < 24 and 5 <= y < 18:
        if x in (8, 23) or y == 5:
            return (90, 90, 90, 255)
        return (250, 250, 245, 255) if (y - 7) % 3 else (150, 160, 200, 255)
    # two sliders on the body
    if y == 22 and 7 <= x < 25:
        return (230, 230, 230, 255)
    if 11 <= x < 13 and 20 <= y < 25 or 19 <= x < 21 and 20 <= y < 25:
        return (240, 180, 40, 255)
    return (0, 0, 0, 0)


def main(out):
    rows = []
    for y in range(SIZE - 1, -1, -1):  # bottom row first
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            rows.append(struct.pack("<BBBB", b, g, r, a))
    xor = b"".join(rows)
    mask = bytes(SIZE * 4)  # alpha does the masking; 32-bit rows of mask bits
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    with open(out, "wb") as f:
        f.write(icondir + entry + image)


if __name__ == "__main__":
    main(sys.argv[1])
