#!/usr/bin/env bash
# Cross-builds the libraries the programs link (static, for one MinGW-w64 triple) from Debian's
# own source packages into a cache prefix outside the checkout. A stamp holding the hash of this
# recipe and the toolchain files lets a later run skip the work.
# Usage: build-deps.sh PREFIX TRIPLE   (TRIPLE: i686-w64-mingw32 or x86_64-w64-mingw32)
set -euo pipefail

prefix=${1:?usage: build-deps.sh PREFIX TRIPLE}
triple=${2:?usage: build-deps.sh PREFIX TRIPLE}
here=$(cd "$(dirname "$0")" && pwd)
toolchain="$here/../cmake/$triple.cmake"
[ -f "$toolchain" ] || { echo "FAILED to find the toolchain file $toolchain" >&2; exit 1; }
# The patches applied to the sources are part of the recipe.
recipe_hash=$(cat "$0" "$toolchain" "$here/../cmake/MingwToolchain.cmake" "$here"/patches/*.patch | sha256sum | cut -c1-16)
stamp="$prefix/.recipe"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe_hash" ]; then
    exit 0
fi

jobs=$(nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib"

export CC=$triple-gcc-posix CXX=$triple-g++-posix AR=$triple-ar RANLIB=$triple-ranlib

fetch() { # fetch SOURCE-PACKAGE -> prints the unpacked folder
    (cd "$work" && apt-get source -qq "$1" >/dev/null 2>&1) || { echo "FAILED to fetch source package $1" >&2; exit 1; }
    find "$work" -maxdepth 1 -mindepth 1 -type d -name "$2*" | head -n 1
}

cmake_build() { # cmake_build SOURCE-DIR [cmake args...]
    local src=$1; shift
    local build="$work/build-$(basename "$src")"
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
    cmake --build "$build" -j "$jobs" >/dev/null
    cmake --install "$build" >/dev/null
}

echo "Building $triple dependencies into $prefix"

# protobuf runtime; code is generated with Debian's native protoc of the same version.
src=$(fetch protobuf protobuf-)
cmake_build "$src" -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_BUILD_PROTOC_BINARIES=OFF \
    -Dprotobuf_WITH_ZLIB=OFF -Dprotobuf_BUILD_LIBPROTOC=OFF -Dprotobuf_BUILD_EXAMPLES=OFF
echo "  protobuf done"

# LuaJIT: the host tools must have the target's pointer size. 32-bit host tools run through
# qemu-i386 on a kernel that cannot execute 32-bit code.
src=$(fetch luajit luajit-)
# A bound on the work an instruction count does not see (string searches, sorting, compiling, and the
# instructions whose work grows with their operands), which the effect scripts' state turns on; a patch
# that no longer applies exactly stops the build rather than leaving that work unbounded.
patch -d "$src" -p1 --forward --batch --fuzz=0 --quiet <"$here/patches/luajit-bounded-library-calls.patch" ||
    { echo "FAILED to apply patches/luajit-bounded-library-calls.patch to $src" >&2; exit 1; }
luajit_host=(HOST_CC=gcc)
if [ "$triple" = i686-w64-mingw32 ]; then
    luajit_host=(HOST_CC="gcc -m32")
    if ! "$here/can-run-32bit.sh"; then
        luajit_host+=(MINILUA_X="qemu-i386 host/minilua" BUILDVM_X="qemu-i386 host/buildvm")
    fi
fi
make -C "$src/src" -j "$jobs" "${luajit_host[@]}" CROSS=$triple- CC=gcc-posix TARGET_SYS=Windows \
    BUILDMODE=static TARGET_CFLAGS=-DLUA_BUILD_AS_DLL libluajit.a >/dev/null
mkdir -p "$prefix/include/luajit"
cp "$src/src/libluajit.a" "$prefix/lib/"
cp "$src"/src/{lua.h,luaconf.h,lualib.h,lauxlib.h,lua.hpp,luajit.h} "$prefix/include/luajit/"
echo "  luajit done"

# TinyXML has no build system of its own worth using; Debian builds it with the STL.
src=$(fetch tinyxml tinyxml-)
mkdir -p "$src/_obj"
for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
    $CXX -O2 -DTIXML_USE_STL -c "$src/$f.cpp" -o "$src/_obj/$f.o"
done
$AR rcs "$prefix/lib/libtinyxml.a" "$src"/_obj/*.o
cp "$src/tinyxml.h" "$src/tinystr.h" "$prefix/include/"
echo "  tinyxml done"

src=$(fetch pugixml pugixml-)
cmake_build "$src" -DPUGIXML_BUILD_TESTS=OFF
echo "  pugixml done"

autotools_build() { # autotools_build SOURCE-DIR [configure args...]
    local src=$1; shift
    (cd "$src" && ./configure -q --host=$triple --prefix="$prefix" --disable-shared --enable-static "$@" \
        PKG_CONFIG_PATH="$prefix/lib/pkgconfig" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" >/dev/null &&
        make -j "$jobs" >/dev/null && make install >/dev/null)
}

src=$(fetch libogg libogg-)
autotools_build "$src"
echo "  libogg done"

src=$(fetch libvorbis libvorbis-)
autotools_build "$src" --with-ogg="$prefix" --disable-docs --disable-examples --disable-oggtest
echo "  libvorbis done"

# libcurl for the report mail: Schannel only, no external TLS or compression libraries.
src=$(fetch curl curl-)
cmake_build "$src" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_DISABLE_LDAP=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DENABLE_MANUAL=OFF
echo "  curl done"

# meshoptimizer: vertex-cache face order and vertex fetch order for the meshes the player loads (Wine's D3DX
# has no working mesh optimisation). Its own build turns warnings into errors, and MinGW's x86_64 compiler warns
# falsely in a decoder we do not use, so the sources are compiled here as Debian ships them.
src=$(fetch meshoptimizer meshoptimizer-)
mkdir -p "$src/_obj"
for f in "$src"/src/*.cpp; do
    $CXX -O2 -c "$f" -o "$src/_obj/$(basename "$f" .cpp).o"
done
$AR rcs "$prefix/lib/libmeshoptimizer.a" "$src"/_obj/*.o
cp "$src/src/meshoptimizer.h" "$prefix/include/"
echo "  meshoptimizer done"

# GoogleTest from Debian's own source tree.
cmake_build /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
echo "  googletest done"

# Header-only libraries: link Debian's headers into the prefix, never /usr/include as a whole.
ln -sfn /usr/include/boost "$prefix/include/boost"
ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"

echo "$recipe_hash" > "$stamp"
echo "Dependencies ready"
