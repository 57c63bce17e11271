#!/bin/bash
# Builds the field's libraries (Little CMS, libtiff, libjpeg-turbo) for the
# target from Debian's source packages, static, into a cache folder that later
# builds reuse.  Prints the install prefix.
#   thirdparty.sh [CACHE]     (default: $HOME/.cache/vellomar-thirdparty)
set -euo pipefail

cache=${1:-${VLS_THIRDPARTY:-${HOME:-/root}/.cache/vellomar-thirdparty}}
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/../cmake/mingw-i686.cmake
prefix=$cache/i686
mkdir -p "$cache/src" "$prefix"

packages=(lcms2 tiff libjpeg-turbo)
apt_state=$cache/apt
apt_opts=(-o Dir::Etc::SourceList="$apt_state/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o Dir::State::Lists="$apt_state/lists" -o Dir::Cache="$apt_state/cache"
          -o APT::Sandbox::User=root)

fetch() {
    local pkg=$1
    if ls -d "$cache/src/$pkg"-*/ >/dev/null 2>&1; then
        return
    fi
    if [ ! -f "$apt_state/lists/.ready" ]; then
        mkdir -p "$apt_state/lists/partial" "$apt_state/cache/archives/partial"
        echo "deb-src http://deb.debian.org/debian bookworm main" > "$apt_state/sources.list"
        apt-get "${apt_opts[@]}" update -qq >&2
        touch "$apt_state/lists/.ready"
    fi
    (cd "$cache/src" && apt-get "${apt_opts[@]}" source -qq "$pkg" >&2)
}

srcdir() { ls -d "$cache/src/$1"-*/ | head -n1; }

build_lcms2() {
    fetch lcms2
    local src
    src=$(srcdir lcms2)
    (cd "$src" && ./configure --host=i686-w64-mingw32 CC=i686-w64-mingw32-gcc-posix --prefix="$prefix" \
        --enable-static --disable-shared --without-jpeg --without-tiff --without-zlib >/dev/null &&
        make -j"$(nproc)" -C src install >/dev/null && make -C include install >/dev/null)
}

# SIMD code is chosen at run time by the CPU, so it costs no compatibility.
build_jpeg() {
    command -v nasm >/dev/null || { echo "nasm is missing (tools/deps.sh installs it)" >&2; return 1; }
    fetch libjpeg-turbo
    local src
    src=$(srcdir libjpeg-turbo)
    rm -rf "$cache/build-jpeg-simd"
    cmake -S "$src" -B "$cache/build-jpeg-simd" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON \
        -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm \
        -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF >/dev/null
    cmake --build "$cache/build-jpeg-simd" -j"$(nproc)" --target jpeg-static >/dev/null
    mkdir -p "$prefix/lib" "$prefix/include"
    # other builds may be linking against the cache: replace files in one step
    local f
    for f in "$cache/build-jpeg-simd/libjpeg.a" "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" \
             "$cache/build-jpeg-simd/jconfig.h"; do
        local dest=$prefix/include
        [ "${f##*.}" = a ] && dest=$prefix/lib
        cp "$f" "$dest/.$(basename "$f").new" && mv -f "$dest/.$(basename "$f").new" "$dest/$(basename "$f")"
    done
}

build_tiff() {
    fetch tiff
    local src
    src=$(srcdir tiff)
    cmake -S "$src" -B "$cache/build-tiff" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF \
        -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=ON -DZLIB_USE_STATIC_LIBS=ON -Djpeg=OFF \
        -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF >/dev/null
    cmake --build "$cache/build-tiff" -j"$(nproc)" >/dev/null
    cmake --install "$cache/build-tiff" >/dev/null
}

# Each library keeps a stamp of its recipe (the build function above) beside
# it and is built again when the recipe no longer matches, so a cache made by
# an older recipe never lingers.  Little CMS and libtiff of a cache from
# before the stamps were made by today's recipes and are taken as they are.
stamp_of() { declare -f "build_$1" | sha1sum | cut -c1-16; }
ensure() { # name, library file, "adopt" for an unstamped library that stays
    local name=$1 lib=$prefix/lib/$2 stamp=$prefix/.recipe-$1 want
    want=$(stamp_of "$name")
    if [ -f "$lib" ]; then
        [ ! -f "$stamp" ] && [ "${3:-}" = adopt ] && echo "$want" > "$stamp"
        [ "$(cat "$stamp" 2>/dev/null)" = "$want" ] && return
    fi
    "build_$name"
    echo "$want" > "$stamp"
}

ensure lcms2 liblcms2.a adopt
ensure jpeg libjpeg.a
ensure tiff libtiff.a adopt
echo "$prefix"
