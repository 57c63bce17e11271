"""Reads the EXPORTS of a module-definition file."""
import re

_LINE = re.compile(r"^\s*([A-Za-z_][\w]*)(@\d+)?\s+@(\d+)(\s+NONAME)?(\s+DATA)?\s*(;.*)?$")


def read_def(path):
    """Returns (library name, [(name, decoration, ordinal, noname)])."""
    library, exports, in_exports = None, [], False
    for raw in open(path, encoding="ascii"):
        line = raw.split(";", 1)[0].rstrip()
        if not line.strip():
            continue
        head = line.split()[0].upper()
        if head == "LIBRARY":
            library = line.split(None, 1)[1].strip().strip('"')
            continue
        if head == "EXPORTS":
            in_exports = True
            continue
        if not in_exports:
            continue
        m = _LINE.match(line)
        if not m:
            raise SystemExit(f"{path}: cannot read export line: {raw.strip()}")
        exports.append((m.group(1), m.group(2) or "", int(m.group(3)), bool(m.group(4))))
    return library, exports
