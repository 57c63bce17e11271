"""Compares a PE file's export table with its module-definition file."""
import struct
import sys

from defparse import read_def


def pe_exports(path):
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit(f"{path}: not a PE file")
    nsect = struct.unpack_from("<H", data, pe + 6)[0]
    optsize = struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    if struct.unpack_from("<H", data, opt)[0] != 0x10B:
        raise SystemExit(f"{path}: not a 32-bit image")
    exp_rva = struct.unpack_from("<I", data, opt + 96)[0]
    sections = []
    for i in range(nsect):
        s = opt + optsize + 40 * i
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, s + 8)
        sections.append((va, max(vsize, rawsize), rawptr))

    def off(rva):
        for va, size, raw in sections:
            if va <= rva < va + size:
                return rva - va + raw
        raise SystemExit(f"{path}: RVA {rva:#x} outside every section")

    def cstr(rva):
        o = off(rva)
        return data[o:data.index(b"\0", o)].decode("ascii")

    if exp_rva == 0:
        return None, {}
    d = off(exp_rva)
    name_rva, base, nfuncs, nnames, funcs, names, ords = struct.unpack_from("<IIIIIII", data, d + 12)
    table = {}
    for i in range(nfuncs):
        if struct.unpack_from("<I", data, off(funcs) + 4 * i)[0]:
            table[base + i] = None
    for i in range(nnames):
        nrva = struct.unpack_from("<I", data, off(names) + 4 * i)[0]
        idx = struct.unpack_from("<H", data, off(ords) + 2 * i)[0]
        table[base + idx] = cstr(nrva)
    return cstr(name_rva), table


def main():
    binary, def_path = sys.argv[1], sys.argv[2]
    library, exports = read_def(def_path)
    dll_name, table = pe_exports(binary)
    problems = []
    if library and dll_name != library:
        problems.append(f"internal name {dll_name!r}, .def says {library!r}")
    wanted = {ordinal: (None if noname else name) for name, _, ordinal, noname in exports}
    for ordinal, name in sorted(wanted.items()):
        if ordinal not in table:
            problems.append(f"ordinal {ordinal} ({name}) missing")
        elif table[ordinal] != name:
            problems.append(f"ordinal {ordinal} exported as {table[ordinal]!r}, .def says {name!r}")
    for ordinal in sorted(set(table) - set(wanted)):
        problems.append(f"ordinal {ordinal} ({table[ordinal]}) exported but not in the .def")
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print(f"{binary}: {len(wanted)} exports match {def_path}")


main()
