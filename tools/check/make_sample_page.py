#!/usr/bin/env python3
"""Writes the sample page of the scan check: an 8-bit grey BMP (grey
palette, bottom row first, 300 dpi) with bars, a frame and a ramp, so that
a shifted, turned or resampled scan shows."""
import struct
import sys

WIDTH, HEIGHT, DPI = 208, 144, 300


def grey(x, y):
    if x < 4 or y < 4 or x >= WIDTH - 4 or y >= HEIGHT - 4:
        return 0  # frame
    if y < HEIGHT // 3:
        return 255 if (x // 13) % 2 else 32  # bars
    if y < 2 * HEIGHT // 3:
        return (x * 255) // (WIDTH - 1)  # ramp
    return (x * 7 + y * 13) & 0xFF  # texture


def main(path):
    stride = (WIDTH + 3) & ~3
    palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
    rows = []
    for y in reversed(range(HEIGHT)):
        line = bytes(grey(x, y) for x in range(WIDTH))
        rows.append(line + b"\0" * (stride - WIDTH))
    bits = b"".join(rows)
    ppm = (DPI * 10000 + 127) // 254
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(bits), ppm, ppm, 256, 0)
    offset = 14 + len(info) + len(palette)
    head = struct.pack("<HIHHI", 0x4D42, offset + len(bits), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(head + info + palette + bits)


if __name__ == "__main__":
    main(sys.argv[1])
