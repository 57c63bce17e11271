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
touch ready
