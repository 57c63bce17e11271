#!/usr/bin/env python3
"""Source format and binary layout of tools/mktext.py."""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import mktext  # noqa: E402


def texts_of(blob):
    """Reads a built file the way the platform services do."""
    count, index = struct.unpack_from("<II", blob, 4)
    out = []
    for n in range(count):
        (entry,) = struct.unpack_from("<I", blob, index + 4 * n)
        (length,) = struct.unpack_from("<I", blob, entry)
        out.append(blob[entry + 4:entry + 4 + length])
    return out


def build(source):
    return mktext.build(mktext.parse(source, "t")[1])


class Format(unittest.TestCase):
    def test_numbers_escapes_pieces_and_gaps(self):
        src = (
            "# comment\n@key Vellomar S Text\n\n"
            '0 "plain"\n'
            '2 "a\\tb\\r\\n\\\\ \\"q\\"" # trailing comment\n'
            '3 "A4" "\\0" "2480"\n'
            '   "\\0" "3508"\n'
            '5 "\\x82\\xa0" "\u00e9"\n'
        )
        self.assertEqual(texts_of(build(src)), [
            b"plain\0", b"\0", b'a\tb\r\n\\ "q"\0', b"A4\x002480\x003508\0", b"\0", b"\x82\xa0\xe9\0"])

    def test_gaps_share_one_empty_entry(self):
        blob = build('@key K\n9 "x"\n')
        offsets = struct.unpack_from("<9I", blob, 12)
        self.assertEqual(len(set(offsets)), 1)
        self.assertEqual(texts_of(blob)[9], b"x\0")

    def test_header(self):
        blob = build('@key K\n1 "ab"\n')
        self.assertEqual(blob[:12], b"VLTX" + struct.pack("<II", 2, 12))

    def test_codepage(self):
        self.assertEqual(texts_of(build('@key K\n@codepage cp932\n0 "\u3042"\n'))[0], b"\x82\xa0\0")

    def test_errors(self):
        for src in ['0 "no key"\n', '@key K\n0 "open\n', '@key K\n0 "a"\n0 "b"\n', '@key K\nx "a"\n',
                    '@key K\n0 "\\q"\n', '@key K\n0 "\\x4"\n', '@key K\n0 "\u3042"\n', '@key K\n"orphan"\n',
                    '@key K\n@nope\n', '@key K\n0 bare\n']:
            with self.subTest(src=src), self.assertRaises(mktext.SourceError):
                mktext.parse(src, "t")


if __name__ == "__main__":
    unittest.main()
