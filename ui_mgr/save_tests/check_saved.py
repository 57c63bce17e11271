#!/usr/bin/env python3
"""Checks on the host what the scanning window's tests saved: each listed
file opens in ImageMagick, has the size written beside it (within one
pixel) and the colour throughout (within the lossy formats' error).
    check_saved.py LIST FOLDER [PDFDIR]"""
import os
import subprocess
import sys
import tempfile


def measure(path):
    """width, height and the mean and extreme channels of an image"""
    fmt = "%w %h %[fx:mean.r*255] %[fx:mean.g*255] %[fx:mean.b*255] %[fx:minima.r*255] %[fx:maxima.b*255]"
    out = subprocess.run(["convert", path + "[0]", "-format", fmt, "info:"], capture_output=True, text=True)
    if out.returncode != 0:
        raise ValueError(out.stderr.strip() or "unreadable")
    v = out.stdout.split()
    return int(v[0]), int(v[1]), [float(x) for x in v[2:5]], float(v[5]), float(v[6])


def ink_of_pdf(pdf):
    """the box of the printed pixels on the first page at 300 dpi"""
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["pdftoppm", "-r", "300", "-gray", "-f", "1", "-l", "1", pdf, os.path.join(tmp, "p")],
                       check=True)
        page = [f for f in os.listdir(tmp) if f.endswith(".pgm")][0]
        with open(os.path.join(tmp, page), "rb") as f:
            data = f.read()
    parts = data.split(maxsplit=4)
    w, h, pixels = int(parts[1]), int(parts[2]), parts[4]
    left, top, right, bottom = w, h, -1, -1
    for y in range(h):
        row = pixels[y * w:(y + 1) * w]
        xs = [x for x, v in enumerate(row) if v < 250]
        if xs:
            left, right = min(left, xs[0]), max(right, xs[-1])
            top, bottom = min(top, y), max(bottom, y)
    if right < 0:
        return 0, 0
    return right - left + 1, bottom - top + 1


def check_pdf(pdf, words):
    problems = []
    if words[0] == "ink":
        want_w, want_h = int(words[1]), int(words[2])
        w, h = ink_of_pdf(pdf)
        for got, want, name in ((w, want_w, "width"), (h, want_h, "height")):
            if abs(got - want) > max(4, want * 0.04):
                problems.append(f"printed {name} {got}, not {want}")
        # "times N FIRST": N times the ink of an earlier print of the frame,
        # within a pixel or two and the frame's rounding to whole pixels at
        # each scale's resolution
        if len(words) >= 6 and words[3] == "times":
            n = int(words[4])
            base_w, base_h = ink_of_pdf(os.path.join(os.path.dirname(pdf), " ".join(words[5:])))
            for got, base, name in ((w, base_w, "width"), (h, base_h, "height")):
                if base <= 0 or abs(got - n * base) > max(2, n * base * 0.02):
                    problems.append(f"printed {name} {got}, not {n} times {base}")
    return problems


def check(path, words):
    problems = []
    w, h, mean, min_r, max_b = measure(path)
    i = 0
    while i < len(words):
        if words[i] == "size":
            want_w, want_h = int(words[i + 1]), int(words[i + 2])
            if abs(w - want_w) > 1 or abs(h - want_h) > 1:
                problems.append(f"{w} x {h}, not {want_w} x {want_h}")
            i += 3
        elif words[i] == "colour":
            c = int(words[i + 1], 16)
            want = [(c >> 16) & 255, (c >> 8) & 255, c & 255]
            if any(abs(m - t) > 12 for m, t in zip(mean, want)):
                problems.append(f"mean colour {mean}, not {want}")
            if want == [255, 0, 0] and (min_r < 200 or max_b > 60):
                problems.append(f"not red throughout (least red {min_r}, most blue {max_b})")
            i += 2
        else:
            problems.append(f"unknown word {words[i]}")
            i += 1
    return problems


def main():
    listing, folder = sys.argv[1], sys.argv[2]
    if not os.path.exists(listing):
        print("nothing saved: the window test did not run or failed before saving")
        return 1
    failed = 0
    with open(listing) as f:
        for line in f:
            name, _, what = line.rstrip("\n").partition("\t")
            try:
                if name.startswith("pdf:"):
                    name = name[4:]
                    problems = check_pdf(os.path.join(sys.argv[3], name), what.split())
                else:
                    problems = check(os.path.join(folder, name), what.split())
            except (ValueError, OSError) as e:
                problems = [str(e)]
            print(f"{name}: {'; '.join(problems) if problems else 'ok'}")
            failed += bool(problems)
    os.remove(listing)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
