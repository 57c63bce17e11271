#!/bin/bash
# The page pipeline beside ImageMagick and libvips, in one run on the same
# A4 300-dpi page files (made by imm_bench.exe), with matched settings.
#   imm/bench/run_bench.sh BUILD [REPEATS]
# BUILD is a build folder with imm_bench built and its rig made
# (tools/rig.sh fresh BUILD main).  Needs ImageMagick 6 (`convert`) and
# libvips (`vips`, Debian's libvips-tools).  Times are best of REPEATS, in
# ms; a peer's operations on a page in memory are timed less a run that only
# reads the page (and every peer's time less its program's start), at one
# thread and at all of them.  The ratio is the
# project's time over the best peer's.
set -euo pipefail

build=$(cd "${1:?usage: run_bench.sh BUILD [REPEATS]}" && pwd)
repeats=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
command -v convert >/dev/null || { echo "ImageMagick is missing (apt-get install imagemagick)" >&2; exit 1; }
command -v vips >/dev/null || { echo "libvips is missing (apt-get install libvips-tools)" >&2; exit 1; }
threads=$(nproc)

work=$(mktemp -d -p "$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp)")
trap 'rm -rf "$work"' EXIT
winwork="Z:$(printf '%s' "$work" | tr / '\\')"

VLS_RIG=$build/rig VLS_PREFIX_NAME=${VLS_PREFIX_NAME:-main} \
    "$here/../../tools/wine-run" "$build/bin/imm_bench.exe" "$winwork" "$repeats" | tr -d '\r' > "$work/ours.txt"
grep -q '^RESULT' "$work/ours.txt" || { cat "$work/ours.txt" >&2; exit 1; }

page=$work/page.bmp grey=$work/grey.bmp
src=$build/data/Color/VLSRQ07.ICC dst=$build/data/Color/VLSWIDE.ICC
# the pages in each peer's own fast form, so that in-memory operations can
# be timed less their reading
convert "$page" "$work/page.ppm"
convert "$grey" "$work/grey.pgm"
vips copy "$page" "$work/page.v"
vips copy "$grey" "$work/grey.v"
vips identity "$work/lut.v"

# best wall time of a command, in milliseconds
best_ms() {
    local best=
    for _ in $(seq "$repeats"); do
        local t0 t1 ms
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
        t1=$(date +%s%N)
        ms=$(( (t1 - t0) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}
minus() { local d=$(( $1 - $2 )); echo $(( d > 0 ? d : 0 )); }

# ImageMagick: threads, then the arguments.  An operation on a file is its
# run less the program's start; one on a page in memory is its run less a
# run that reads the same input into null:
im() { local t=$1; shift; best_ms convert -limit thread "$t" "$@"; }
im_file() { local t=$1; shift; minus "$(im "$t" "$@")" "$(im "$t" -size 1x1 xc:white null:)"; }
im_op() { # threads input ops... (output last)
    local t=$1 in=$2; shift 2
    minus "$(im "$t" "$in" "$@")" "$(im "$t" "$in" null:)"
}
# libvips: VIPS_CONCURRENCY threads, less the program's start; .v inputs
# are mapped, not read
vp() { local t=$1; shift; VIPS_CONCURRENCY=$t best_ms vips "$@"; }
vp_op() { local t=$1; shift; minus "$(vp "$t" "$@")" "$(vp "$t" max "$work/lut.v")"; }

declare -A peer
for t in 1 "$threads"; do
    # reading the BMP page whole
    peer[read_bmp_rgb,im,$t]=$(im_file "$t" "$page" null:)
    peer[read_bmp_rgb,vips,$t]=$(vp_op "$t" avg "$page")
    # reading and resampling 300 to 200 dpi, linear taps
    peer[resample_rgb,im,$t]=$(im_file "$t" "$page" -filter Triangle -resize 1653x2338! null:)
    peer[resample_rgb,vips,$t]=$(vp_op "$t" resize "$page" "$work/o.v" 0.6666667 --kernel linear)
    peer[resample_grey,im,$t]=$(im_file "$t" "$grey" -filter Triangle -resize 1653x2338! null:)
    peer[resample_grey,vips,$t]=$(vp_op "$t" resize "$grey" "$work/o.v" 0.6666667 --kernel linear)
    # a tone table over every sample
    peer[tone_rgb,im,$t]=$(im_op "$t" "$work/page.ppm" -level 0%,90% null:)
    peer[tone_rgb,vips,$t]=$(vp_op "$t" maplut "$work/page.v" "$work/o.v" "$work/lut.v")
    # colour matching between the shipped profiles, relative colorimetric
    peer[icc_rgb,im,$t]=$(im_op "$t" "$work/page.ppm" -intent Relative -profile "$src" -profile "$dst" null:)
    peer[icc_rgb,vips,$t]=$(vp_op "$t" icc_transform "$work/page.v" "$work/o.v" "$dst" --input-profile "$src" \
        --intent relative)
    # JPEG quality 90 with 2x2 chroma, LZW TIFF without a predictor
    peer[save_jpg_rgb,im,$t]=$(im_op "$t" "$work/page.ppm" -quality 90 -sampling-factor 2x2 "$work/o.jpg")
    peer[save_jpg_rgb,vips,$t]=$(vp_op "$t" jpegsave "$work/page.v" "$work/o.jpg" --Q 90 --subsample-mode on)
    peer[save_jpg_grey,im,$t]=$(im_op "$t" "$work/grey.pgm" -quality 90 "$work/o.jpg")
    peer[save_jpg_grey,vips,$t]=$(vp_op "$t" jpegsave "$work/grey.v" "$work/o.jpg" --Q 90)
    peer[save_tif_rgb,im,$t]=$(im_op "$t" "$work/page.ppm" -compress lzw "$work/o.tif")
    peer[save_tif_rgb,vips,$t]=$(vp_op "$t" tiffsave "$work/page.v" "$work/o.tif" --compression lzw --predictor none)
done

declare -A label=(
    [read_bmp_rgb]="read BMP into bands, RGB"
    [resample_rgb]="resample 300 to 200 dpi, RGB"
    [resample_grey]="resample, grey"
    [tone_rgb]="tone table, RGB"
    [icc_rgb]="colour transform, ICC, RGB"
    [save_jpg_rgb]="save JPG Q90, RGB"
    [save_jpg_grey]="save JPG Q90, grey"
    [save_tif_rgb]="save TIF LZW, RGB"
)
min() { echo $(( $1 < $2 ? $1 : $2 )); }
ratio() { python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print(f'{a / b:.2f}' if b > 0 else 'n/a')" "$1" "$2"; }

grep -v '^RESULT\|^WORKINGSET' "$work/ours.txt" || true
printf '\n%-30s %8s %14s %14s %9s %9s\n' "operation (times in ms)" "project" "IM 1/${threads}" "vips 1/${threads}" \
    "/best 1" "/best"
while read -r tag key ms; do
    [ "$tag" = RESULT ] || continue
    ours=${ms%.*}
    one=$(min "${peer[$key,im,1]}" "${peer[$key,vips,1]}")
    all=$(min "$one" "$(min "${peer[$key,im,$threads]}" "${peer[$key,vips,$threads]}")")
    printf '%-30s %8s %14s %14s %9s %9s\n' "${label[$key]}" "$ms" \
        "${peer[$key,im,1]} / ${peer[$key,im,$threads]}" "${peer[$key,vips,1]} / ${peer[$key,vips,$threads]}" \
        "$(ratio "$ours" "$one")" "$(ratio "$ours" "$all")"
done < "$work/ours.txt"
read -r _ ws0 grow pageMB < <(grep '^WORKINGSET' "$work/ours.txt")
printf '\nworking set while acquiring the page from the file source: %s MB at the start, +%s MB at most (%s of the %s MB page)\n' \
    "$ws0" "$grow" "$(ratio "$grow" "$pageMB")" "$pageMB"
