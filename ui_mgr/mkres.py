#!/usr/bin/env python3
"""Writes the scanning interface's pictures: every bitmap as an 8-bit BMP in
the one palette (bitmap 111 carries it and the display palette is built from
it), the three cursors and the icon, and ui_pictures.rc, which the resource
script includes.  Usage: mkres.py OUTDIR"""
import os
import struct
import sys

# The palette: 0 black, 1-9 and 246-254 stand for the system colours, 10-116
# the interface's own colours, 117-244 a grey ramp (the band images borrow),
# 245 a dark blue, 255 white.
SYSTEM_LOW = [(128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
              (0, 128, 128), (192, 192, 192), (192, 220, 192), (166, 202, 240)]
SYSTEM_HIGH = [(255, 251, 240), (160, 160, 164), (128, 128, 128), (255, 0, 0), (0, 255, 0),
               (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255)]


def palette():
    p = [(0, 0, 0)] + SYSTEM_LOW
    for i in range(10, 117):  # blue-grey shades, then warm accents
        k = i - 10
        if k < 64:
            v = 40 + k * 3
            p.append((v - 20 if v > 20 else 0, v, min(255, v + 30)))
        else:
            k -= 64
            p.append((min(255, 120 + k * 3), min(255, 90 + k * 2), 40 + k))
    for i in range(117, 245):
        v = (i - 117) * 2 + 1
        p.append((v, v, v))
    p.append((16, 32, 96))
    p += SYSTEM_HIGH
    p.append((255, 255, 255))
    assert len(p) == 256
    return p


PALETTE = palette()
# indices used by the artwork
BLACK, WHITE, FACE, LIGHT, DARK, ACCENT, PANEL = 0, 255, 40, 60, 20, 90, 25


def grey_index(v):
    return 117 + max(0, min(127, v // 2))


# id: (width, height, style).  Styles: face (a raised button face), pressed,
# mask (black where the control is drawn), disabled, tile, panel, plain.
B = {}


def add(ids, w, h, style):
    for i in ids:
        B[i] = (w, h, style)


add([110], 32, 32, "tile")
add([111], 118, 30, "panel")
add([162], 65, 31, "panel")
add([224], 118, 280, "panel")
add([1049], 8, 8, "tile")
add([164, 260, 538, 539, 541], 118, 26, "face")
add([165, 262, 540, 543], 118, 26, "pressed")
add([166, 170], 118, 26, "mask")
add([167, 169], 118, 26, "disabled")
add([542], 118, 26, "plain")
add([215, 26586, 236], 40, 40, "face")
add([26573, 26584, 26587], 40, 40, "pressed")
add([26591, 214, 26588], 40, 40, "mask")
add([525, 526, 524], 40, 40, "disabled")
add([152], 28, 28, "face")
add([153], 28, 28, "pressed")
add([154], 28, 28, "disabled")
add([257], 29, 29, "mask")
add([256], 29, 29, "face")
add([258], 29, 29, "pressed")
add([194], 29, 29, "disabled")
add([26589], 22, 22, "face")
add([219], 22, 22, "pressed")
add([26590], 22, 22, "mask")
add([27000, 172], 22, 22, "disabled")
add([26565, 26596], 16, 11, "face")
add([26594, 135], 16, 11, "pressed")
add([180], 40, 22, "plain")
add([204, 129], 20, 22, "face")
add([203, 132], 20, 22, "pressed")
add([131], 20, 22, "mask")
add([202, 186], 20, 22, "disabled")
add([121], 98, 22, "face")
add([122], 98, 22, "pressed")
add([119], 98, 22, "mask")
add([193], 98, 22, "disabled")
add([223], 245, 270, "panel")
# the edit and settings dialogs: 206 is their background picture; the others
# take these sizes until their dialogs give them their own
add([206], 279, 200, "panel")
add([208, 211, 1048], 120, 90, "panel")
add([216, 222, 237, 27001, 130, 136, 197], 22, 22, "face")
add([217, 220, 238, 138, 198], 22, 22, "pressed")
add([221, 190], 22, 22, "mask")
for base in (500, 520, 530, 534):
    add([base], 40, 30, "face")
    add([base + 1], 40, 30, "pressed")
    add([base + 2], 40, 30, "mask")
    add([base + 3], 40, 30, "disabled")

# the edit dialogs' own sizes: slider tracks and thumbs, the filter
# dialog's background, the direction and turn buttons
add([238, 191], 168, 9, "panel")
add([197, 198, 222], 168, 11, "panel")
add([237], 10, 16, "face")
add([190], 10, 16, "disabled")
add([216], 300, 260, "panel")
add([217], 40, 8, "plain")
add([136, 137, 141], 40, 40, "face")
add([138, 139, 140], 40, 40, "pressed")
add([130], 40, 40, "mask")
add([148, 149, 150, 151], 28, 28, "face")
add([143, 144, 145, 146], 28, 28, "pressed")
add([195], 28, 28, "mask")


# Pictures on the tool faces, drawn over the face in a unit square centred
# on the bitmap (u, v from -1 to 1, v down): what each tool does.
def _ring(u, v, cu, cv, r, t):
    d = ((u - cu) ** 2 + (v - cv) ** 2) ** 0.5
    return abs(d - r) <= t


def _bar(u, v, u0, v0, u1, v1, t):
    du, dv = u1 - u0, v1 - v0
    k = max(0.0, min(1.0, ((u - u0) * du + (v - v0) * dv) / (du * du + dv * dv)))
    return (u - u0 - k * du) ** 2 + (v - v0 - k * dv) ** 2 <= t * t


def _frame(u, v):
    box = 0.6
    on_edge = (abs(abs(u) - box) <= 0.07 and abs(v) <= box) or (abs(abs(v) - box) <= 0.07 and abs(u) <= box)
    handle = abs(abs(u) - box) <= 0.16 and abs(abs(v) - box) <= 0.16
    return handle or (on_edge and int((u + v + 4) * 6) % 2 == 0)


def _zoom(u, v):
    return _ring(u, v, -0.15, -0.15, 0.38, 0.09) or _bar(u, v, 0.14, 0.14, 0.62, 0.62, 0.12)


def _bright(u, v):
    d = (u * u + v * v) ** 0.5
    return abs(d - 0.5) <= 0.07 or (d < 0.5 and u < 0)


def _menu(u, v):
    return abs(u) <= 0.55 and any(abs(v - c) <= 0.09 for c in (-0.4, 0.0, 0.4))


def _lock(u, v):
    body = abs(u) <= 0.5 and -0.05 <= v <= 0.65
    shackle = v < -0.05 and _ring(u, v, 0.0, -0.1, 0.32, 0.1)
    return (body and not (abs(u) <= 0.08 and 0.15 <= v <= 0.4)) or shackle


def _sheet(u, v):
    inside = -0.45 <= u <= 0.45 and -0.65 <= v <= 0.65 and u - v <= 0.75
    outline = inside and not (-0.35 <= u <= 0.35 and -0.55 <= v <= 0.55 and u - v <= 0.6)
    lines = -0.25 <= u <= 0.25 and any(abs(v - c) <= 0.04 for c in (-0.1, 0.15, 0.4))
    return outline or lines


def _settings(u, v):
    rails = any(abs(u - c) <= 0.05 and abs(v) <= 0.65 for c in (-0.45, 0.0, 0.45))
    knobs = any(abs(u - c) <= 0.17 and abs(v - k) <= 0.1 for c, k in ((-0.45, 0.3), (0.0, -0.3), (0.45, 0.1)))
    return rails or knobs


def _up(u, v):
    return -0.45 <= v <= 0.45 and abs(u) <= (v + 0.45) * 0.75


def _down(u, v):
    return _up(u, -v)


GLYPHS = {}
for ids, g in (([215, 26573, 525], _frame), ([26586, 26584, 526], _zoom), ([236, 26587, 524], _bright),
               ([152, 153, 154], _menu), ([26589, 219, 27000, 172], _lock), ([530, 531, 533], _sheet),
               ([534, 535, 537], _settings), ([26565, 26594], _up),
               ([26596, 135, 204, 203, 202, 129, 132, 186], _down)):
    for i in ids:
        GLYPHS[i] = g


def glyph_at(rid, style, x, y, w, h):
    """The glyph's colour at a pixel, or None where the face shows."""
    g = GLYPHS.get(rid)
    if g is None or style == "mask":
        return None
    shift = 1 if style == "pressed" else 0  # a pressed face shows its picture pushed in
    half = (min(w, h) - (4 if min(w, h) >= 20 else 1)) / 2.0  # small arrows fill their face
    u = (x - shift - (w - 1) / 2.0) / half
    v = (y - shift - (h - 1) / 2.0) / half
    if not g(u, v):
        return None
    return grey_index(120) if style == "disabled" else 245


def pixel(style, x, y, w, h):
    edge = x == 0 or y == 0 or x == w - 1 or y == h - 1
    if style == "mask":
        return BLACK
    if style == "tile":
        return LIGHT if (x // 4 + y // 4) % 2 else FACE
    if style == "panel":
        if edge:
            return DARK
        return grey_index(200 + (y * 40) // max(1, h))
    if style == "plain":
        return FACE
    raised = style in ("face", "disabled")
    if x == 0 or y == 0:
        return WHITE if raised else DARK
    if x == w - 1 or y == h - 1:
        return DARK if raised else WHITE
    if style == "disabled":
        return grey_index(170)
    return FACE + (y * 12) // max(1, h) if raised else ACCENT


def bmp(w, h, pixels):
    stride = (w + 3) & ~3
    table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE)
    rows = []
    for y in reversed(range(h)):
        rows.append(bytes(pixels(x, y) for x in range(w)) + b"\0" * (stride - w))
    bits = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(bits), 2835, 2835, 256, 0)
    offset = 14 + len(info) + len(table)
    return struct.pack("<HIHHI", 0x4D42, offset + len(bits), 0, 0, offset) + info + table + bits


def icon_image(size, draw):
    """A 4-bit-free 32x32 8-bit DIB with its AND mask, as icons and cursors hold them."""
    stride = size
    table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE)
    xor = b"".join(bytes(draw(x, y)[0] for x in range(size)) for y in reversed(range(size)))
    mask_stride = ((size + 31) // 32) * 4
    and_rows = []
    for y in reversed(range(size)):
        row = bytearray(mask_stride)
        for x in range(size):
            if draw(x, y)[1]:
                row[x // 8] |= 0x80 >> (x % 8)
        and_rows.append(bytes(row))
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, len(xor) + mask_stride * size, 0, 0, 256, 0)
    return info + table + xor + b"".join(and_rows)


def ico_or_cur(kind, size, draw, hotspot=(0, 0)):
    image = icon_image(size, draw)
    if kind == 1:
        entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(image), 22)
    else:
        entry = struct.pack("<BBBBHHII", size, size, 0, 0, hotspot[0], hotspot[1], len(image), 22)
    return struct.pack("<HHH", 0, kind, 1) + entry + image


def magnifier(plus):
    def draw(x, y):
        dx, dy = x - 12, y - 12
        r2 = dx * dx + dy * dy
        if 64 <= r2 <= 100:
            return BLACK, False
        if r2 < 64:
            bar = abs(dy) <= 1 and abs(dx) <= 5
            if plus and abs(dx) <= 1 and abs(dy) <= 5:
                bar = True
            return (BLACK if bar else WHITE), False
        if 18 <= x <= 28 and abs(x - y) <= 2 and y >= 18:
            return BLACK, False
        return BLACK, True  # transparent
    return draw


def no_step(x, y):
    dx, dy = x - 16, y - 16
    r2 = dx * dx + dy * dy
    if 100 <= r2 <= 169 or (r2 < 100 and abs(dx + dy) <= 2):
        return BLACK, False
    return BLACK, True


def main_icon(x, y):
    if x < 2 or y < 2 or x > 29 or y > 29:
        return BLACK, True
    if 6 <= y <= 9:
        return ACCENT, False
    return (grey_index(80 + x * 5) if (x + y) % 7 else DARK), False


def main(out):
    os.makedirs(out, exist_ok=True)
    lines = ["/* generated by mkres.py */"]
    for rid in sorted(B):
        w, h, style = B[rid]
        name = "b%d.bmp" % rid
        with open(os.path.join(out, name), "wb") as f:
            f.write(bmp(w, h, lambda x, y, rid=rid: glyph_at(rid, style, x, y, w, h)
                        if glyph_at(rid, style, x, y, w, h) is not None else pixel(style, x, y, w, h)))
        lines.append('%d BITMAP "%s"' % (rid, name))
    for rid, draw in ((197, magnifier(True)), (196, magnifier(False)), (2705, no_step)):
        name = "c%d.cur" % rid
        with open(os.path.join(out, name), "wb") as f:
            f.write(ico_or_cur(2, 32, draw, (12, 12)))
        lines.append('%d CURSOR "%s"' % (rid, name))
    with open(os.path.join(out, "main.ico"), "wb") as f:
        f.write(ico_or_cur(1, 32, main_icon))
    lines.append('IDI_MAIN ICON "main.ico"')
    with open(os.path.join(out, "ui_pictures.rc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
