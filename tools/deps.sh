#!/bin/bash
# Installs what building and testing the suite needs on Debian 12 (as root).
# Does nothing when everything is already there.
set -euo pipefail

packages=(cmake make gcc libc6-dev python3 dpkg-dev xz-utils bzip2 libz-mingw-w64-dev g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest nasm
          wine wine32:i386 libcups2:i386 libxrender1:i386 libxrandr2:i386 libxi6:i386
          libxcursor1:i386 fonts-wine xvfb xauth imagemagick netpbm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}; run this as root to install them" >&2
    exit 1
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
