#!/bin/bash
# Builds the suite, installs it into its Wine prefix and runs the main job.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VLS_BUILD:-$root/build}

"$root/tools/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)"

# The "app" prefix is kept between runs, like a user's installation.
"$root/tools/rig.sh" ensure "$build" app
trap '"$root/tools/rig.sh" stop "$build" app' EXIT
"$root/tools/rig.sh" start "$build" app
# Configure the suite from the shipped table file, unattended, as an
# installation does; its message boxes go to build/rig/boxes-app.log.
if ! VLS_RIG="$build/rig" VLS_PREFIX_NAME=app "$root/tools/wine-run" 'C:\Program Files\Vellomar S\VLS_CFG.EXE' AUTO; then
    echo "configuration: not complete (its messages are in $build/rig/boxes-app.log)"
fi
VLS_RIG="$build/rig" VLS_PREFIX_NAME=app "$root/tools/wine-run" "$build/bin/vls_check.exe"
# then a page scanned from the file source through the operation manager
VLS_RIG="$build/rig" VLS_PREFIX_NAME=app "$root/tools/wine-run" "$build/bin/vls_scan_check.exe"
# and a sheet from the emulated scanner's tray through the sheet-fed driver
VLS_RIG="$build/rig" VLS_PREFIX_NAME=app "$root/tools/wine-run" "$build/bin/vls_sheet_check.exe"
# then the scanning program on the file source with the sample page: on the
# user's display to work in, or on the virtual one for a picture of it
if [ -n "${DISPLAY:-}" ]; then
    echo "The scanning window is open on $DISPLAY; close it to end."
    "$root/tools/rig.sh" unwatch "$build" app
    VLS_RIG="$build/rig" VLS_PREFIX_NAME=app "$root/tools/wine-run" "$build/bin/vls_scan_show.exe"
else
    picture="$build/vls_scan.png"
    rm -f "$picture"
    saved="$build/vls_scan_saved.bmp"
    rm -f "$saved"
    VLS_RIG="$build/rig" VLS_PREFIX_NAME=app "$root/tools/wine-run" "$build/bin/vls_scan_show.exe" \
        --save "Z:$(printf '%s' "$saved" | tr / '\\')" \
        --picture "Z:$(printf '%s' "$picture" | tr / '\\')"
    [ -f "$saved" ] && echo "The frame scanned and saved: $saved"
    [ -f "$picture" ] && echo "Picture of the scanning window: $picture"
fi
