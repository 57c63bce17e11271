#!/usr/bin/env python3
"""Checks on the host the PDFs the copier printed in its tests: the number of
pages, and each page's image at the printable area's corner against what was
scanned: the scripted test driver's page ("pattern": grey (y * 7 + x * 13 + 1)
mod 256), the emulated tray's sheets ("sheets": sheet k of the tray, grey
(x * 3 + y * 5 + 60 k) mod 256, on page k + 1, through the scanner's tone
curve), or only the printed image's
size ("size").
    check_pdfs.py BINDIR SERVER   (the lists are BINDIR/copier_pdfs_*.txt, each
                                   line a PDF as Windows names it and what it holds;
                                   SERVER the rig's CUPS socket)"""
import glob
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


def unix_path(windows):
    """Z:\\a\\b.pdf as the host names it"""
    return windows[2:].replace("\\", "/") if windows[:2].upper() == "Z:" else windows


def pages(pdf):
    run = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True)
    if run.returncode != 0:
        return -1
    out = run.stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def mean_error(pixels, w, width, height, dx, dy, want):
    total = 0
    for y in range(height):
        row = (y + dy) * w
        for x in range(width):
            total += abs(pixels[row + x + dx] - want(x, y))
    return total / (width * height)


def tone_fit_error(pixels, w, width, height, dx, dy, want):
    """The mean error left once the scanner's tone curve is fitted: the mean
    printed value of each sheet value, which must rise with it."""
    sums, counts = [0] * 256, [0] * 256
    for y in range(height):
        row = (y + dy) * w
        for x in range(width):
            v = want(x, y)
            sums[v] += pixels[row + x + dx]
            counts[v] += 1
    curve = [sums[v] / counts[v] if counts[v] else None for v in range(256)]
    seen = [c for c in curve if c is not None]
    if any(b < a - 3 for a, b in zip(seen, seen[1:])):
        return 255.0  # not a tone curve: the pixels are not where the sheet has them
    total = 0
    for y in range(height):
        row = (y + dy) * w
        for x in range(width):
            total += abs(pixels[row + x + dx] - curve[want(x, y)])
    return total / (width * height)


def page_source(kind, page):
    if kind == "pattern":
        return lambda x, y: (y * 7 + x * 13 + 1) & 255
    k = page - 1
    return lambda x, y: (x * 3 + y * 5 + 60 * k) & 255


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
    if got_pages < 0:
        return [f"no readable PDF at {pdf}"]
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
        if kind in ("pattern", "sheets"):
            want = page_source(kind, page)
            # the tray's sheets pass the scanner's own tone curve
            error = mean_error if kind == "pattern" else tone_fit_error
            best = min(error(pixels, w, width, height, dx, dy, want) for dx in range(3) for dy in range(3))
            if best > 4.0:
                problems.append(f"page {page}: mean error {best:.2f} against the scanned page")
        else:
            left, top, right, bottom = ink_box(pixels, w, h)
            got_w, got_h = right - left + 1, bottom - top + 1
            if abs(got_w - width) > 3 or abs(got_h - height) > 3:
                problems.append(f"page {page}: printed {got_w} x {got_h}, not {width} x {height}")
    return problems


def main():
    bindir, server = sys.argv[1], sys.argv[2]
    listings = sorted(glob.glob(os.path.join(bindir, "copier_pdfs_*.txt")))
    if not listings:
        print(f"no list of printed PDFs in {bindir}")
        return 1
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for listing in listings:
            with open(listing) as f:
                for line in f:
                    if not line.strip():
                        continue
                    name, what = line.rstrip("\n").split("\t")
                    pdf = unix_path(name)
                    problems = check(pdf, what.split(), tmp)
                    print(f"{os.path.basename(pdf)}: {'; '.join(problems) if problems else 'ok'}")
                    failed += bool(problems)
    # no job is left open at the printer
    env = dict(os.environ, CUPS_SERVER=server)
    open_jobs = subprocess.run(["lpstat", "-o"], capture_output=True, text=True, env=env).stdout.strip()
    if open_jobs:
        print(f"jobs left open at the printer:\n{open_jobs}")
        failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
