"""Writes the importer's view of a .def: every export bound by ordinal only."""
import sys

from defparse import read_def

src, dst = sys.argv[1], sys.argv[2]
library, exports = read_def(src)
with open(dst, "w", encoding="ascii") as out:
    out.write(f'LIBRARY "{library}"\nEXPORTS\n')
    for name, decoration, ordinal, _ in exports:
        out.write(f"    {name}{decoration} @{ordinal} NONAME\n")
