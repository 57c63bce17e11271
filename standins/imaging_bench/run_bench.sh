#!/bin/bash
# Runs the imaging benchmark beside ImageMagick on the same A4 300-dpi page.
#   standins/imaging_bench/run_bench.sh BUILD [REPEATS]
# BUILD is a configured build folder with hil_bench built and its Wine rig
# made (tools/rig.sh fresh BUILD main).  ImageMagick's times are of one
# `convert` run with the operation, less a run that only reads the page
# (best of REPEATS each), once on one thread and once on all of them.
set -euo pipefail

build=$(cd "${1:?usage: run_bench.sh BUILD [REPEATS]}" && pwd)
repeats=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
im=/usr/bin/convert
[ -x "$im" ] || { echo "ImageMagick's convert is missing (apt-get install imagemagick)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
winwork="Z:$(printf '%s' "$work" | tr / '\\')"

VLS_RIG=$build/rig VLS_PREFIX_NAME=${VLS_PREFIX_NAME:-main} \
    "$here/../../tools/wine-run" "$build/bin/hil_bench.exe" "$winwork" "$repeats" | tr -d '\r' > "$work/hil.txt"

# best wall time of a command, in milliseconds
best_ms() {
    local best=
    for _ in $(seq "$repeats"); do
        local t0 t1 ms
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s%N)
        ms=$(( (t1 - t0) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}

# the display palette as a 128-pixel image, for -remap
python3 - "$work/pal.ppm" <<'PY'
import sys
def lvl(k): return (k * 3643 + 50) // 100
px = [(255, 255, 255)]
for i in (0, 64, 128, 192):
    for j in range(i, min(i + 32, 223)):
        px.append((lvl(j >> 5), lvl((j >> 2) & 7), (j & 3) * 85))
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d 1\n255\n" % len(px))
    f.write(bytes(c for p in px for c in p))
PY

declare -A imops=(
    [resize_150dpi]="-resize 1240x1754!"
    [resize_200dpi]="-resize 1653x2338!"
    [resize_600dpi]="-resize 4960x7016!"
    [rotate_cw]="-rotate 90"
    [rotate_ccw]="-rotate 270"
    [rotate_half]="-rotate 180"
    [mirror]="-flop"
    [flip]="-flip"
    [transpose]="-transpose"
)
declare -A imlines=(
    [rgb_to_grey_lines]="ppm|-colorspace Gray"
    [rgb_to_grey_image]="ppm|-colorspace Gray"
    [palette_map_128_lines]="ppm|+dither -remap $work/pal.ppm"
    [binarize_threshold_lines]="pgm|-threshold 50%"
    [binarize_bayer8_lines]="pgm|-ordered-dither o8x8"
    [binarize_diffusion_lines]="pgm|-dither FloydSteinberg -monochrome"
    [scale_rgb_lines_200dpi]="ppm|-resize 1653x3508!"
)

im_time() { # threads file ops...
    local threads=$1 file=$2
    shift 2
    local base op
    base=$(best_ms "$im" -limit thread "$threads" "$file" null:)
    # shellcheck disable=SC2068
    op=$(best_ms "$im" -limit thread "$threads" "$file" $@ null:)
    echo $(( op > base ? op - base : 0 ))
}

printf '%-28s %10s %12s %12s\n' "operation (A4, 300 dpi)" "ours ms" "IM 1 thr ms" "IM all ms"
while read -r tag key ms; do
    [ "$tag" = RESULT ] || continue
    base=${key%_rgb}; base=${base%_grey}
    one=n/a all=n/a
    if [ -n "${imops[$base]:-}" ]; then
        file=$work/page.ppm
        [ "$key" != "${key%_grey}" ] && file=$work/page.pgm
        one=$(im_time 1 "$file" ${imops[$base]})
        all=$(im_time "$(nproc)" "$file" ${imops[$base]})
    elif [ -n "${imlines[$key]:-}" ]; then
        entry=${imlines[$key]}
        file=$work/page.${entry%%|*}
        one=$(im_time 1 "$file" ${entry#*|})
        all=$(im_time "$(nproc)" "$file" ${entry#*|})
    fi
    printf '%-28s %10s %12s %12s\n' "$key" "$ms" "$one" "$all"
done < "$work/hil.txt"
