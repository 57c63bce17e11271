#!/usr/bin/env python3
"""Checks on the host the PDFs the copier printed in its tests: the number of
pages, and each page's image against the scripted test driver's page
(grey byte (row * 7 + x * 13 + 1) mod 256 at the printable area's corner),
or the printed image's size.
    check_pdfs.py LIST PDFDIR"""
import os
import subprocess
import sys
import tempfile

DPI = 300


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P5", "not a grey picture"
    w, h, top = int(parts[1]), int(parts[2]), int(parts[3])
    pixels = parts[4]
    assert top == 255
    return w, h, pixels


def pages(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def mean_error(pixels, w, width, height, dx, dy):
    total = 0
    for y in range(height):
        row = (y + dy) * w
        for x in range(width):
            want = (y * 7 + x * 13 + 1) & 255
            total += abs(pixels[row + x + dx] - want)
    return total / (width * height)


def ink_box(pixels, w, h):
    left, top, right, bottom = w, h, -1, -1
    for y in range(h):
        row = pixels[y * w:(y + 1) * w]
        xs = [x for x, v in enumerate(row) if v < 250]
        if xs:
            left, right = min(left, xs[0]), max(right, xs[-1])
            top, bottom = min(top, y), max(bottom, y)
    return left, top, right, bottom


def check(pdf, words, tmp):
    problems = []
    want_pages = int(words[1])
    got_pages = pages(pdf)
    if got_pages != want_pages:
        problems.append(f"{got_pages} pages, not {want_pages}")
    kind, width, height = words[2], int(words[3]), int(words[4])
    for page in range(1, min(got_pages, want_pages) + 1):
        base = os.path.join(tmp, f"p{page}")
        # only the corner the copier printed into is needed
        subprocess.run(["pdftoppm", "-gray", "-r", str(DPI), "-f", str(page), "-l", str(page), "-x", "0", "-y", "0",
                        "-W", str(width * 2 + 40), "-H", str(height * 2 + 40), pdf, base], check=True)
        name = [n for n in os.listdir(tmp) if n.startswith(f"p{page}") and n.endswith(".pgm")][0]
        w, h, pixels = read_pgm(os.path.join(tmp, name))
        os.remove(os.path.join(tmp, name))
        if kind == "pattern":
            best = min(mean_error(pixels, w, width, height, dx, dy) for dx in range(3) for dy in range(3))
            if best > 4.0:
                problems.append(f"page {page}: mean error {best:.2f} against the scanned page")
        else:
            left, top, right, bottom = ink_box(pixels, w, h)
            got_w, got_h = right - left + 1, bottom - top + 1
            if abs(got_w - width) > 3 or abs(got_h - height) > 3:
                problems.append(f"page {page}: printed {got_w} x {got_h}, not {width} x {height}")
    return problems


def main():
    listing, folder = sys.argv[1], sys.argv[2]
    if not os.path.exists(listing):
        print(f"no list of printed PDFs at {listing}")
        return 1
    failed = 0
    with open(listing) as f, tempfile.TemporaryDirectory() as tmp:
        for line in f:
            if not line.strip():
                continue
            name, what = line.rstrip("\n").split("\t")
            problems = check(os.path.join(folder, name), what.split(), tmp)
            print(f"{name}: {'; '.join(problems) if problems else 'ok'}")
            failed += bool(problems)
    # no job is left open at the printer
    server = os.path.join(os.path.dirname(folder.rstrip("/")), "..", "rig", "cups", "cups.sock")
    env = dict(os.environ, CUPS_SERVER=os.path.normpath(server))
    open_jobs = subprocess.run(["lpstat", "-o"], capture_output=True, text=True, env=env).stdout.strip()
    if open_jobs:
        print(f"jobs left open at the printer:\n{open_jobs}")
        failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
