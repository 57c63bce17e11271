#!/bin/sh
# Makes the images that the filter library's tests read, with ImageMagick
# (and netpbm for TGA):
# three reference pictures as PNM and each of them in the formats and
# variants other programs write.
#   make_fixtures.sh DIR
set -eu
dir=$1
if ! identify -version 2>/dev/null | grep -q ImageMagick; then
    echo "ImageMagick is missing: apt-get install imagemagick" >&2
    exit 1
fi
if ! command -v ppmtotga >/dev/null; then
    echo "netpbm is missing: apt-get install netpbm" >&2
    exit 1
fi
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
res="-density 150 -units PixelsPerInch"

# References: a rich colour field, a few flat colours, a grey ramp and black
# and white, 61 x 37 so that rows need padding everywhere.
convert -size 61x37 xc:black -channel R -fx 'i/w' -channel G -fx 'j/h' \
    -channel B -fx '(i+2*j)%17/16' +channel -depth 8 rgb.ppm
convert -size 61x37 xc:white +antialias -fill red -draw 'rectangle 5,5 30,20' \
    -fill '#00ff80' -draw 'circle 40,20 50,25' -fill '#2040c0' -draw 'rectangle 0,30 60,36' \
    -fill '#ffff00' -draw 'point 60,0' -depth 8 few.ppm
convert -size 37x61 gradient:white-black -rotate 90 -depth 8 grey.pgm
convert few.ppm -threshold 60% -type bilevel -depth 1 bw.pbm

# BMP
convert rgb.ppm $res bmp3:bmp24.bmp
convert few.ppm $res -type palette bmp3:bmp4.bmp
convert grey.pgm $res -type palette -compress none bmp3:bmp8.bmp
convert grey.pgm -type palette -compress RLE bmp3:bmprle8.bmp
convert few.ppm -type palette -colors 200 -compress RLE -depth 8 bmp3:bmprlefew.bmp
convert bw.pbm $res -type bilevel bmp3:bmp1.bmp
convert grey.pgm -type grayscale bmp3:bmpgrey.bmp
convert rgb.ppm -alpha on bmp:bmp32.bmp
convert rgb.ppm -define bmp:subtype=RGB565 bmp:bmp16.bmp
# PCX
convert rgb.ppm $res pcx:pcx24.pcx
convert few.ppm $res -type palette pcx:pcx8.pcx
# TIFF
convert rgb.ppm $res -compress none tif:tifrgb.tif
convert rgb.ppm $res -compress lzw tif:tiflzw.tif
convert rgb.ppm -compress zip tif:tifzip.tif
convert rgb.ppm -define tiff:tile-geometry=16x16 tif:tiftiled.tif
convert rgb.ppm -interlace plane tif:tifplanar.tif
convert grey.pgm $res -compress RLE tif:tifgrey.tif
convert grey.pgm -depth 16 tif:tifgrey16.tif
convert few.ppm -type palette tif:tifpal.tif
convert bw.pbm $res -type bilevel -compress group4 tif:tifg4.tif
convert bw.pbm -type bilevel -define tiff:photometric=min-is-white tif:tifwhite.tif
convert rgb.ppm -compress jpeg tif:tifjpeg.tif
# JPEG
convert rgb.ppm $res -quality 95 jpg:jpgrgb.jpg
convert grey.pgm $res -quality 95 jpg:jpggrey.jpg
convert rgb.ppm -quality 95 -interlace JPEG jpg:jpgprog.jpg
convert rgb.ppm -quality 95 -colorspace CMYK jpg:jpgcmyk.jpg
# GIF
convert few.ppm gif:gif.gif
convert few.ppm -interlace GIF gif:gifinter.gif
convert grey.pgm gif:gifgrey.gif
# TGA: ImageMagick 6 stores bottom-left files top row first, so netpbm
# writes those; ImageMagick writes the top-left one.
ppmtotga -rgb -norle rgb.ppm > tga24.tga
ppmtotga -rgb rgb.ppm > tgarle.tga
ppmtotga -cmap -norle few.ppm > tgapal.tga
ppmtotga -mono -norle grey.pgm > tgagrey.tga
convert rgb.ppm -compress none -orient TopLeft tga:tgatop.tga
# Damaged files that a sweep of mutations found: a JPEG whose frame says 2000
# lines for 23 lines of data, one whose entropy data is cut in half before
# its end marker, and a palette TIFF cut off inside its colour map.
convert grey.pgm -resize 37x23! -quality 90 jpg:jpgsmall.jpg
convert rgb.ppm -colors 200 -type palette tif:tifpal8.tif
python3 - <<'PY'
import struct
d = open("jpgsmall.jpg", "rb").read()
i, sof = 2, None
while True:
    assert d[i] == 0xFF
    m, n = d[i + 1], struct.unpack(">H", d[i + 2:i + 4])[0]
    if m in (0xC0, 0xC1, 0xC2):
        sof = i
    if m == 0xDA:
        data = i + 2 + n
        break
    i += 2 + n
assert sof is not None and d[-2:] == b"\xff\xd9"
tall = bytearray(d)
tall[sof + 5:sof + 7] = struct.pack(">H", 2000)
open("jpgtall.jpg", "wb").write(tall)
open("jpghalf.jpg", "wb").write(d[:data + (len(d) - 2 - data) // 2] + b"\xff\xd9")

t = open("tifpal8.tif", "rb").read()
e = "<" if t[:2] == b"II" else ">"
ifd = struct.unpack(e + "I", t[4:8])[0]
count = struct.unpack(e + "H", t[ifd:ifd + 2])[0]
tags = {}
for k in range(count):
    tag, typ, cnt, val = struct.unpack(e + "HHII", t[ifd + 2 + 12 * k:ifd + 14 + 12 * k])
    tags[tag] = (cnt, val)
cmap = tags[320][1]
assert tags[258][1] == 8 and tags[273][0] == 1, "one strip of 8-bit indices"
strips_end = tags[273][1] + tags[279][1]
cut = cmap + tags[320][0]  # half of the 16-bit table
assert cut > strips_end and cut > ifd + 2 + 12 * count, "colour map not after the pixels"
open("tifpalcut.tif", "wb").write(t[:cut])
PY
touch ready
