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
