#!/bin/bash
# Colour matching of an A4 300-dpi RGB page: UCS32 under Wine, then
# ImageMagick converting the same page between the same two profiles.
#   run_bench.sh BUILD     (the rig of BUILD must be started: tools/rig.sh start BUILD main)
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
work=$build/colour_bench
mkdir -p "$work"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

export VLS_RIG=$build/rig VLS_PREFIX_NAME=${VLS_PREFIX_NAME:-main}
"$tools/wine-run" "$build/bin/colour_bench.exe" "$(winpath "$work/page.ppm")" "$(winpath "$work/ucs32.ppm")"

profiles=$build/data/Color
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }
report() { printf 'ImageMagick %-54s %8.1f ms %8.1f Mpixel/s\n' "$1" "$(echo "$2 * 1000" | bc -l)" "$(echo "2480 * 3508 / $2 / 1000000" | bc -l)"; }
best() { local b=999999 t; for _ in 1 2 3; do t=$(seconds "$@"); if (( $(echo "$t < $b" | bc -l) )); then b=$t; fi; done; echo "$b"; }

convert=(convert "$work/page.ppm")
io=$(best "${convert[@]}" "$work/io.ppm")
full=$(best "${convert[@]}" -intent Relative -profile "$profiles/VLSRQ07.ICC" -profile "$profiles/VLSGMON.ICC" "$work/im.ppm")
one=$(best "${convert[@]}" -limit thread 1 -intent Relative -profile "$profiles/VLSRQ07.ICC" -profile "$profiles/VLSGMON.ICC" "$work/im1.ppm")
report "photo page, read and write only" "$io"
report "photo page, profile conversion, all threads (with I/O)" "$full"
report "photo page, profile conversion, one thread (with I/O)" "$one"
report "photo page, profile conversion, all threads less I/O" "$(echo "$full - $io" | bc -l)"

# How far apart the two results are.
python3 - "$work/ucs32.ppm" "$work/im.ppm" <<'PY'
import sys
def pixels(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end]); pos = end
    return data[pos + 1:]
a, b = pixels(sys.argv[1]), pixels(sys.argv[2])
diff = [abs(x - y) for x, y in zip(a, b)]
print(f"UCS32 against ImageMagick: largest difference {max(diff)}, "
      f"{sum(d > 1 for d in diff) / len(diff) * 100:.3f}% of the bytes differ by more than 1")
PY
