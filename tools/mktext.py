#!/usr/bin/env python3
"""Builds a message text file of the suite from its readable source.

Source format (one file per text key, UTF-8):

    # a comment; blank lines are ignored
    @key Vellomar S Text        the text key the file is for (required)
    @codepage cp1252            how characters outside ASCII are stored
                                (cp1252 by default; cp932 for a Japanese set)
    12 "Scan"                   text number, then the text in double quotes
    13 "Width" "\\0" "2480"      adjacent quoted pieces are joined
       "and more"               a line starting with a quote continues the
                                previous text

Escapes inside quotes: \\n \\r \\t \\0 \\\\ \\" and \\xHH (one byte, as it stands;
double-byte text can be written byte by byte this way).  Every text is
stored with a terminating zero byte; numbers not given are empty texts (one shared entry).

Binary layout (little-endian), as the platform services read it:
    0  4   signature "VLTX" (not read)
    4  4   entry count N (highest number + 1)
    8  4   offset of the index (12)
    12 4N  offset of each entry
    entry: 4-byte length L (terminator included), then L bytes

Usage: mktext.py SOURCE OUTPUT
"""
import struct
import sys

SIGNATURE = b"VLTX"
MAX_TEXT = 0xFFFF  # a text must fit a 16-bit caller buffer


class SourceError(Exception):
    pass


def parse_quoted(line, pos, codepage, where):
    """Reads quoted pieces from pos to the end of the line; returns bytes."""
    out = bytearray()
    n = len(line)
    while True:
        while pos < n and line[pos] in " \t":
            pos += 1
        if pos == n or line[pos] == "#":
            return bytes(out)
        if line[pos] != '"':
            raise SourceError(f"{where}: expected a quoted text at column {pos + 1}")
        pos += 1
        while True:
            if pos >= n:
                raise SourceError(f"{where}: unterminated text")
            c = line[pos]
            if c == '"':
                pos += 1
                break
            if c == "\\":
                if pos + 1 >= n:
                    raise SourceError(f"{where}: escape at end of line")
                e = line[pos + 1]
                simple = {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\", '"': b'"'}
                if e in simple:
                    out += simple[e]
                    pos += 2
                elif e == "x":
                    digits = line[pos + 2:pos + 4]
                    if len(digits) != 2 or any(d not in "0123456789abcdefABCDEF" for d in digits):
                        raise SourceError(f"{where}: \\x needs two hex digits")
                    out.append(int(digits, 16))
                    pos += 4
                else:
                    raise SourceError(f"{where}: unknown escape \\{e}")
                continue
            try:
                out += c.encode(codepage)
            except UnicodeEncodeError:
                raise SourceError(f"{where}: {c!r} has no code in {codepage}; write its bytes with \\x")
            pos += 1


def parse(text, name):
    key = None
    codepage = "cp1252"
    entries = {}
    last = None
    for lineno, raw in enumerate(text.splitlines(), 1):
        where = f"{name}:{lineno}"
        line = raw.rstrip()
        stripped = line.lstrip()
        if not stripped or stripped.startswith("#"):
            continue
        if stripped.startswith("@"):
            word, _, value = stripped[1:].partition(" ")
            value = value.strip()
            if word == "key":
                key = value
            elif word == "codepage":
                try:
                    "".encode(value)
                except LookupError:
                    raise SourceError(f"{where}: unknown code page {value}")
                codepage = value
            else:
                raise SourceError(f"{where}: unknown directive @{word}")
            continue
        if stripped.startswith('"'):
            if last is None:
                raise SourceError(f"{where}: continuation without a text before it")
            entries[last] += parse_quoted(line, line.index('"'), codepage, where)
            continue
        number, _, rest = stripped.partition(" ")
        if not number.isdigit():
            raise SourceError(f"{where}: a line starts with a text number")
        n = int(number)
        if n in entries:
            raise SourceError(f"{where}: text {n} given twice")
        entries[n] = parse_quoted(rest, 0, codepage, where)
        last = n
    if key is None:
        raise SourceError(f"{name}: no @key line")
    for n, b in entries.items():
        if len(b) + 1 > MAX_TEXT:
            raise SourceError(f"{name}: text {n} is too long")
    return key, entries


def build(entries):
    count = max(entries) + 1 if entries else 0
    index_offset = 12
    body = bytearray()
    offsets = []
    first_entry = index_offset + 4 * count
    empty = None  # numbers left out share one empty entry
    for n in range(count):
        if n not in entries and empty is not None:
            offsets.append(empty)
            continue
        stored = entries.get(n, b"") + b"\0"
        offsets.append(first_entry + len(body))
        if n not in entries:
            empty = offsets[-1]
        body += struct.pack("<I", len(stored)) + stored
    head = SIGNATURE + struct.pack("<II", count, index_offset)
    return head + struct.pack(f"<{count}I", *offsets) + bytes(body)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    src, dst = argv[1], argv[2]
    try:
        with open(src, encoding="utf-8") as f:
            _, entries = parse(f.read(), src)
    except SourceError as e:
        print(f"mktext: {e}", file=sys.stderr)
        return 1
    with open(dst, "wb") as f:
        f.write(build(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
