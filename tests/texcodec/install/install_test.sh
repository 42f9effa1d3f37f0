#!/usr/bin/env bash
# Installs the build into a scratch prefix, checks what lands there, then
# builds the consumer against it with pkg-config and with the CMake package
# and runs its round trip. Arguments: the build directory, then the C flags
# the consumer needs (the sanitizers of a sanitizer build).
set -euo pipefail
build="$1"
cflags="${2:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install test: $*" >&2; exit 1; }
for file in bin/vantrel-render bin/framereel lib/libtexcodec.so.1.0.0 include/texcodec.h \
            lib/pkgconfig/texcodec.pc lib/cmake/texcodec/texcodecConfig.cmake \
            lib/cmake/texcodec/texcodecConfigVersion.cmake; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ "$(readlink "$prefix/lib/libtexcodec.so.1")" = libtexcodec.so.1.0.0 ] || fail "libtexcodec.so.1 link"
[ "$(readlink "$prefix/lib/libtexcodec.so")" = libtexcodec.so.1 ] || fail "libtexcodec.so link"
soname="$(readelf -d "$prefix/lib/libtexcodec.so.1.0.0" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')"
[ "$soname" = libtexcodec.so.1 ] || fail "soname is '$soname'"
exported="$(nm -D --defined-only "$prefix/lib/libtexcodec.so.1.0.0" | awk '{print $3}' | sort | tr '\n' ' ')"
[ "$exported" = "decodeFromFile destroyTexture encodeToFile getImageDataFloat getImageInfo " ] ||
  fail "exported symbols: $exported"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$(pkg-config --modversion texcodec)" = 1.0.0 ] || fail "pkg-config version"
libdir="$(pkg-config --variable=libdir texcodec)"
# shellcheck disable=SC2046,SC2086
cc $cflags -o "$scratch/with-pkg-config" "$here/consumer.c" $(pkg-config --cflags --libs texcodec) \
  -Wl,-rpath,"$libdir" -lm
"$scratch/with-pkg-config" "$scratch/a.ktx2"

cmake -S "$here" -B "$scratch/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$cflags" \
  >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/consumer" "$scratch/b.ktx2"
