#!/usr/bin/env python3
"""Checks on the host what the scanning window's tests saved: each listed
file opens in ImageMagick, has the size written beside it (within one
pixel) and the colour throughout (within the lossy formats' error).
    check_saved.py LIST FOLDER [PDFDIR]"""
import os
import subprocess
import sys


def measure(path):
    """width, height and the mean and extreme channels of an image"""
    fmt = "%w %h %[fx:mean.r*255] %[fx:mean.g*255] %[fx:mean.b*255] %[fx:minima.r*255] %[fx:maxima.b*255]"
    out = subprocess.run(["convert", path + "[0]", "-format", fmt, "info:"], capture_output=True, text=True)
    if out.returncode != 0:
        raise ValueError(out.stderr.strip() or "unreadable")
    v = out.stdout.split()
    return int(v[0]), int(v[1]), [float(x) for x in v[2:5]], float(v[5]), float(v[6])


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
            path = os.path.join(folder, name)
            try:
                problems = check(path, what.split())
            except (ValueError, OSError) as e:
                problems = [str(e)]
            print(f"{name}: {'; '.join(problems) if problems else 'ok'}")
            failed += bool(problems)
    os.remove(listing)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
