#!/usr/bin/env python3
"""Writes the default tray of the emulated scanner: a colour chart and a
grey page, letter size at 100 dpi (the scanner resamples them)."""
import os
import struct
import sys


def bmp(path, width, height, bits, pixel, dpi=100, palette=None):
    stride = ((width * bits + 31) // 32) * 4
    pal = b""
    if bits == 8:
        pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    off = 14 + 40 + len(pal)
    ppm = int(round(dpi / 0.0254))
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(width):
            v = pixel(x, y)
            if bits == 24:
                r, g, b = v
                row += bytes((b, g, r))
            else:
                row.append(v)
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    head = struct.pack("<2sIHHI", b"BM", off + len(data), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), ppm, ppm, 256 if bits == 8 else 0, 0)
    with open(path, "wb") as f:
        f.write(head + info + pal + data)


def chart(x, y):
    # Colour bars on top, a grey ramp in the middle, a checker below.
    if y < 300:
        bars = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 255, 255), (255, 0, 255), (255, 255, 0), (0, 0, 0), (255, 255, 255)]
        return bars[x * 8 // 850]
    if y < 600:
        v = x * 255 // 849
        return (v, v, v)
    return (0, 0, 0) if ((x // 50) + (y // 50)) % 2 else (255, 255, 255)


def text_page(x, y):
    # Dark "text lines" on white with margins.
    if 100 <= x < 750 and 100 <= y < 1000 and (y % 40) < 12 and ((x // 7) % 9) != 0:
        return 20
    return 250


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    bmp(os.path.join(out, "sheet01.bmp"), 850, 1100, 24, chart)
    bmp(os.path.join(out, "sheet02.bmp"), 850, 1100, 8, text_page, palette=[(i, i, i) for i in range(256)])


if __name__ == "__main__":
    main()
