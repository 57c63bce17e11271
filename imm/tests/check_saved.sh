#!/bin/sh
# Opens with ImageMagick the files that imm_gaps_test saved and compares
# size, type, depth and pixels with the references it wrote beside them.
#   check_saved.sh DIR
set -eu
dir=$1
IDENTIFY=/usr/bin/identify
COMPARE=/usr/bin/compare
[ -s "$dir/expect.txt" ] || { echo "no list of saved files in $dir" >&2; exit 1; }
passed=0
failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
while read -r name w h type depth ref check; do
    if ! got=$($IDENTIFY -format '%w %h %[type] %z' "$dir/$name" 2>&1); then
        echo "$name: ImageMagick cannot open it: $got"
        failed=$((failed + 1))
        continue
    fi
    have=$got
    want="$w $h $type $depth"
    case $check in
    ae)
        off=$($COMPARE -metric AE "$dir/$name" "$dir/$ref" null: 2>&1) || true
        [ "$off" = "0" ] || have="$have, $off pixels differ" ;;
    rmse:*)
        tol=${check#rmse:}
        out=$($COMPARE -metric RMSE "$dir/$name" "$dir/$ref" null: 2>&1) || true
        rel=$(echo "$out" | sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p')
        if [ -z "$rel" ] || ! awk -v r="$rel" -v t="$tol" 'BEGIN { exit !(r <= t) }'; then
            have="$have, RMSE $out above $tol"
        fi ;;
    netpbm)
        # one-plane PCX: ImageMagick 6 takes set bits as black whatever the
        # palette says, so the pixels are read by netpbm's pcxtoppm
        pcxtoppm "$dir/$name" > "$tmp/$name.ppm" 2>/dev/null || true
        off=$($COMPARE -metric AE "$tmp/$name.ppm" "$dir/$ref" null: 2>&1) || true
        [ "$off" = "0" ] || have="$have, $off pixels differ" ;;
    *) have="$have, unknown pixel check $check" ;;
    esac
    if [ "$have" = "$want" ]; then
        passed=$((passed + 1))
    else
        echo "$name: expected $want, ImageMagick says $have"
        failed=$((failed + 1))
    fi
done < "$dir/expect.txt"
echo "$passed passed, $failed failed"
[ "$failed" -gt 0 ] && exit 1
[ "$passed" -gt 0 ]
