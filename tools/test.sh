#!/bin/bash
# Builds the suite and runs every test in fresh Wine prefixes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VLS_BUILD:-$root/build}

"$root/tools/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)"

prefixes=(main solo)
"$root/tools/rig.sh" fresh "$build" "${prefixes[@]}"
trap '"$root/tools/rig.sh" stop "$build" "${prefixes[@]}"' EXIT
"$root/tools/rig.sh" start "$build" "${prefixes[@]}"
cd "$build"
ctest -j "$(nproc)" --output-on-failure "$@"
