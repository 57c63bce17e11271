#!/bin/sh
# Opens with ImageMagick the files that the filter library's round trips
# wrote and compares size, pixel type, depth, resolution and pixels with
# what the test program listed.
#   check_written.sh DIR
set -eu
dir=$1
[ -s "$dir/expect.txt" ] || { echo "no list of written files in $dir" >&2; exit 1; }
passed=0
failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
while read -r name w h type depth xres yres ref check; do
    if ! got=$(identify -units PixelsPerInch -format '%w %h %[type] %z %x %y' "$dir/$name" 2>&1); then
        echo "$name: ImageMagick cannot open it: $got"
        failed=$((failed + 1))
        continue
    fi
    set -- $got
    have="$1 $2 $3 $4 $(printf '%.0f' "$5") $(printf '%.0f' "$6")"
    want="$w $h $type $depth $xres $yres"
    # pixels farther than the fuzz (in percent) from the picture written
    case $check in
    im:*) image="$dir/$name" fuzz=${check#im:} ;;
    netpbm) image="$tmp/$name.ppm" fuzz=0
            pcxtoppm "$dir/$name" > "$image" 2>/dev/null || true ;;
    *) echo "$name: unknown pixel check $check"; failed=$((failed + 1)); continue ;;
    esac
    if ! off=$(compare -metric AE -fuzz "$fuzz%" "$image" "$dir/$ref" null: 2>&1); then
        off="${off:-?}"
    fi
    if [ "$off" != "0" ]; then
        have="$have, $off pixels differ"
    fi
    if [ "$have" = "$want" ]; then
        passed=$((passed + 1))
    else
        echo "$name: expected $want, ImageMagick says $have"
        failed=$((failed + 1))
    fi
done < "$dir/expect.txt"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
