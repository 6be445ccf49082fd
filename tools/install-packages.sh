#!/usr/bin/env bash
# Installs the Debian packages the build, the content tools and the Wine test run need.
# Safe to run again: apt only acts when something is missing.
set -euo pipefail

packages=(
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
    cmake make ninja-build pkg-config autoconf automake libtool dpkg-dev gcc-multilib
    protobuf-compiler libboost-dev nlohmann-json3-dev googletest
    wine wine32:i386 wine64 xvfb xauth libgl1-mesa-dri:i386 libglx-mesa0:i386 libgl1:i386 libglx0:i386
    python3 python3-numpy python3-pil python3-protobuf imagemagick sox vorbis-tools fonts-dejavu-core
    libraqm0 git openssl ccache
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
)
# A kernel without 32-bit support still builds LuaJIT's 32-bit host tools, run through qemu.
if ! bash "$(dirname "$0")/can-run-32bit.sh"; then
    packages+=(qemu-user)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

need_src=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    need_src=1
fi

if [ ${#missing[@]} -eq 0 ] && [ $need_src -eq 0 ] && dpkg --print-foreign-architectures | grep -q i386; then
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -q i386 || dpkg --add-architecture i386
if [ $need_src -eq 1 ]; then
    # Source packages of the cross-built libraries come from Debian's own archive.
    cat > /etc/apt/sources.list.d/tarnwick-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
