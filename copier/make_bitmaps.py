#!/usr/bin/env python3
"""Draws the copier's bitmaps into a folder: the window's background and
label strip (8-bit, with the colour table the window's palette is made
from) and the faces of its controls (24-bit).
    make_bitmaps.py OUTDIR"""
import os
import struct
import sys

W, H = 580, 246  # the window's client area


def bmp24(path, w, h, pixel):
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    head = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + 40 + len(data), 0, 0, 54) + head + data)


def bmp8(path, w, h, palette, index):
    stride = (w + 3) & ~3
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytes(index(x, y) for x in range(w))
        rows.append(row + b"\0" * (stride - w))
    data = b"".join(rows)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    head = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(data), 2835, 2835, len(palette), 0)
    off = 14 + 40 + len(table)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + head + table + data)


# the window's palette: a blue-grey ramp for the panels, a warm ramp for the
# lower band, and the fixed colours the controls use
PALETTE = [(0, 0, 0), (255, 255, 255), (128, 128, 128), (192, 192, 192), (50, 255, 50), (200, 40, 40)]
PALETTE += [(30 + 3 * i, 50 + 3 * i, 90 + 4 * i) for i in range(32)]     # 6..37 blue ramp
PALETTE += [(200 + i, 196 + i, 180 + i) for i in range(32)]              # 38..69 light band
PALETTE += [(0, 0, 0)] * (256 - len(PALETTE))


def background(x, y):
    if y < 200:  # the upper panel, darker to the bottom
        i = 6 + min(31, y * 32 // 200)
    else:
        i = 38 + min(31, (y - 200) * 32 // 46)
    if y in (0, H - 1) or x in (0, W - 1):
        i = 2
    if 4 <= y <= 5 and 8 <= x < W - 8:  # a thin rule under the title band
        i = 3
    return i


def face(base, edge=(40, 40, 40), pressed=False):
    def pixel(x, y, w, h):
        if x == 0 or y == 0 or x == w - 1 or y == h - 1:
            return edge
        light = (min(255, base[0] + 40), min(255, base[1] + 40), min(255, base[2] + 40))
        dark = (base[0] // 2, base[1] // 2, base[2] // 2)
        if x == 1 or y == 1:
            return dark if pressed else light
        if x == w - 2 or y == h - 2:
            return light if pressed else dark
        return base
    return pixel


def write_face_set(out, first, w, h, base):
    """normal, pressed, mask, disabled"""
    bmp24(os.path.join(out, f"cpy{first}.bmp"), w, h, lambda x, y: face(base)(x, y, w, h))
    bmp24(os.path.join(out, f"cpy{first + 1}.bmp"), w, h,
          lambda x, y: face(tuple(c * 3 // 4 for c in base), pressed=True)(x, y, w, h))
    bmp24(os.path.join(out, f"cpy{first + 2}.bmp"), w, h, lambda x, y: (255, 255, 255))
    bmp24(os.path.join(out, f"cpy{first + 3}.bmp"), w, h, lambda x, y: face((150, 150, 150), (110, 110, 110))(x, y, w, h))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    bmp8(os.path.join(out, "cpy400.bmp"), W, H, PALETTE, background)
    bmp8(os.path.join(out, "cpy401.bmp"), 64, 16, PALETTE, lambda x, y: 6 + x // 2)
    write_face_set(out, 410, 40, 30, (90, 110, 150))     # digit keys
    write_face_set(out, 414, 80, 24, (90, 110, 150))     # labelled push buttons
    write_face_set(out, 418, 64, 48, (40, 160, 70))      # copy
    write_face_set(out, 422, 48, 32, (190, 50, 50))      # stop
    write_face_set(out, 426, 32, 24, (200, 170, 60))     # help
    # mode buttons: checked, unchecked, mask, disabled unchecked, disabled checked
    mw, mh = 40, 32
    lamp = lambda on, off: (lambda x, y: (on if 12 <= x < 28 and 10 <= y < 22 else face((90, 110, 150))(x, y, mw, mh)) if not off else
                            (on if 12 <= x < 28 and 10 <= y < 22 else face((150, 150, 150))(x, y, mw, mh)))
    bmp24(os.path.join(out, "cpy430.bmp"), mw, mh, lamp((50, 255, 50), False))
    bmp24(os.path.join(out, "cpy431.bmp"), mw, mh, lamp((20, 60, 20), False))
    bmp24(os.path.join(out, "cpy432.bmp"), mw, mh, lambda x, y: (255, 255, 255))
    bmp24(os.path.join(out, "cpy433.bmp"), mw, mh, lamp((110, 110, 110), True))
    bmp24(os.path.join(out, "cpy434.bmp"), mw, mh, lamp((170, 200, 170), True))
    # slider: track, disabled track, thumb, disabled thumb
    sw, sh = 140, 20
    bmp24(os.path.join(out, "cpy436.bmp"), sw, sh, lambda x, y: (20, 20, 20) if 8 <= y <= 11 else (60, 80, 120))
    bmp24(os.path.join(out, "cpy437.bmp"), sw, sh, lambda x, y: (100, 100, 100) if 8 <= y <= 11 else (130, 130, 130))
    bmp24(os.path.join(out, "cpy438.bmp"), 11, 24, lambda x, y: face((220, 220, 220))(x, y, 11, 24))
    bmp24(os.path.join(out, "cpy439.bmp"), 11, 24, lambda x, y: face((150, 150, 150))(x, y, 11, 24))
    # spin: up pressed, down pressed, size reference, normal, disabled
    aw, ah = 20, 24
    def arrow(base, pressed, left):
        def pixel(x, y):
            cx = x if not left else aw - 1 - x
            if abs(y - ah // 2) <= (cx - 5) // 2 and 5 <= cx <= 14:
                return (20, 20, 20)
            return face(base, pressed=pressed)(x, y, aw, ah)
        return pixel
    bmp24(os.path.join(out, "cpy440.bmp"), aw, ah, arrow((160, 170, 200), True, False))
    bmp24(os.path.join(out, "cpy441.bmp"), aw, ah, arrow((160, 170, 200), True, True))
    bmp24(os.path.join(out, "cpy442.bmp"), aw, ah, arrow((200, 200, 220), False, True))
    bmp24(os.path.join(out, "cpy443.bmp"), aw, ah, arrow((200, 200, 220), False, False))
    bmp24(os.path.join(out, "cpy444.bmp"), aw, ah, arrow((150, 150, 150), False, False))
    # printer list arrow: normal, pressed, mask, disabled
    cw, ch = 20, 22
    down = lambda base, pressed: (lambda x, y: (20, 20, 20) if 8 <= y <= 14 and abs(x - cw // 2) <= (14 - y) else
                                  face(base, pressed=pressed)(x, y, cw, ch))
    bmp24(os.path.join(out, "cpy446.bmp"), cw, ch, down((200, 200, 220), False))
    bmp24(os.path.join(out, "cpy447.bmp"), cw, ch, down((150, 160, 190), True))
    bmp24(os.path.join(out, "cpy448.bmp"), cw, ch, lambda x, y: (255, 255, 255))
    bmp24(os.path.join(out, "cpy449.bmp"), cw, ch, down((150, 150, 150), False))
    # the icon's picture: a sheet over a tray, 32 x 32
    with open(os.path.join(out, "cpy500.ico"), "wb") as f:
        w = h = 32
        xor = bytearray()
        for y in range(h - 1, -1, -1):
            for x in range(w):
                if 6 <= x < 26 and 2 <= y < 22:
                    xor += bytes((250, 250, 250, 0))
                elif 2 <= x < 30 and 22 <= y < 30:
                    xor += bytes((150, 110, 90, 0))
                else:
                    xor += bytes((0, 0, 0, 0))
        mask = bytearray()
        for y in range(h - 1, -1, -1):
            bits = 0
            for x in range(w):
                inside = (6 <= x < 26 and 2 <= y < 22) or (2 <= x < 30 and 22 <= y < 30)
                bits = (bits << 1) | (0 if inside else 1)
            mask += bits.to_bytes(4, "big")
        head = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        image = head + xor + mask
        f.write(struct.pack("<HHH", 0, 1, 1))
        f.write(struct.pack("<BBBBHHII", w, h, 0, 0, 1, 32, len(image), 6 + 16))
        f.write(image)


if __name__ == "__main__":
    main()
