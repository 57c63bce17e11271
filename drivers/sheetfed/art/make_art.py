#!/usr/bin/env python3
"""Writes the sheet-fed driver's dialog bitmaps: 8-bit BMPs that share one
palette, so the dialogs realise a single palette for all of them.

    make_art.py OUTDIR
"""
import os
import struct
import sys

# one palette for every bitmap (index: colour)
PALETTE = [
    (0, 0, 0),        # 0 black
    (255, 255, 255),  # 1 white
    (10, 10, 10),     # 2 separator dark
    (192, 192, 192),  # 3 separator light
    (38, 70, 112),    # 4 face blue
    (70, 110, 160),   # 5 face light
    (20, 40, 70),     # 6 face shadow
    (222, 228, 236),  # 7 background
    (208, 216, 226),  # 8 background pattern
    (130, 140, 150),  # 9 disabled
    (180, 120, 40),   # 10 accent
    (90, 160, 90),    # 11 green
    (240, 200, 80),   # 12 yellow
    (160, 168, 178),  # 13 track
    (110, 118, 128),  # 14 track shadow
    (250, 250, 250),  # 15 highlight
]


def bmp(path, pixels):
    h = len(pixels)
    w = len(pixels[0])
    stride = (w + 3) & ~3
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    rows = b"".join(bytes(row) + b"\0" * (stride - w) for row in reversed(pixels))
    off = 14 + 40 + len(pal)
    head = struct.pack("<2sIHHI", b"BM", off + len(rows), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(rows), 2835, 2835, len(PALETTE), len(PALETTE))
    with open(path, "wb") as f:
        f.write(head + info + pal + rows)


def fill(w, h, c):
    return [[c] * w for _ in range(h)]


def bevel(w, h, face, light, shadow, pressed=False):
    p = fill(w, h, face)
    top, bottom = (shadow, light) if pressed else (light, shadow)
    for x in range(w):
        p[0][x] = top
        p[h - 1][x] = bottom
    for y in range(h):
        p[y][0] = top
        p[y][w - 1] = bottom
    return p


def button(w=80, h=24):
    return {
        "up": bevel(w, h, 4, 5, 6),
        "down": bevel(w, h, 6, 5, 4, pressed=True),
        "mask": fill(w, h, 0),
        "disabled": bevel(w, h, 9, 3, 14),
    }


def track(w, h):
    p = fill(w, h, 7)
    for x in range(4, w - 4):
        p[h // 2 - 1][x] = 14
        p[h // 2][x] = 13
        p[h // 2 + 1][x] = 15
    return p


def thumb(w, h, face):
    p = bevel(w, h, face, 15, 6)
    for y in range(3, h - 3, 3):
        for x in range(3, w - 3):
            p[y][x] = 6
    return p


def radio(on, w=20, h=20):
    p = fill(w, h, 7)
    r = w // 2 - 2
    for y in range(h):
        for x in range(w):
            d = (x - w // 2 + 0.5) ** 2 + (y - h // 2 + 0.5) ** 2
            if d <= r * r:
                p[y][x] = 4
            if on and d <= (r - 4) ** 2:
                p[y][x] = 12
    return p


def pattern():
    return [[8 if (x + y) % 4 == 0 else 7 for x in range(8)] for y in range(8)]


def about(w=252, h=270):
    p = fill(w, h, 7)
    for y in range(60):
        for x in range(w):
            p[y][x] = 4 if y < 56 else 10
    # a sheet going through the scanner
    for y in range(14, 46):
        for x in range(100, 152):
            p[y][x] = 1 if 22 <= y else 13
    for x in range(20, w - 20):
        p[200][x] = 2
        p[201][x] = 3
    return p


def main(out):
    os.makedirs(out, exist_ok=True)
    b = button()
    for name, key in (("ok_up", "up"), ("ok_down", "down"), ("ok_mask", "mask"), ("ok_disabled", "disabled")):
        bmp(os.path.join(out, name + ".bmp"), b[key])
    bmp(os.path.join(out, "slider.bmp"), track(200, 24))
    bmp(os.path.join(out, "slider_dis.bmp"), [[9 if v in (13, 14) else v for v in row] for row in track(200, 24)])
    bmp(os.path.join(out, "thumb.bmp"), thumb(11, 24, 5))
    bmp(os.path.join(out, "thumb_dis.bmp"), thumb(11, 24, 9))
    bmp(os.path.join(out, "radio_off.bmp"), radio(False))
    bmp(os.path.join(out, "radio_on.bmp"), radio(True))
    a = bevel(16, 16, 4, 5, 6)
    for y in range(6, 10):
        for x in range(4 + (y - 6), 12 - (y - 6)):
            a[y][x] = 1
    bmp(os.path.join(out, "arrow.bmp"), a)
    bmp(os.path.join(out, "arrow_down.bmp"), bevel(16, 16, 6, 5, 4, pressed=True))
    bmp(os.path.join(out, "arrow_mask.bmp"), fill(16, 16, 0))
    bmp(os.path.join(out, "pattern.bmp"), pattern())
    bmp(os.path.join(out, "decoration.bmp"), bevel(32, 32, 10, 12, 6))
    bmp(os.path.join(out, "about.bmp"), about())


if __name__ == "__main__":
    main(sys.argv[1])
