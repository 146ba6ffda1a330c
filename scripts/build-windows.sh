#!/usr/bin/env bash
# Cross-builds Tessaro for 64-bit Windows with MinGW-w64 into build-windows/: the third-party
# libraries from Debian's source packages, then Tessaro.exe, tessaro-preset.exe, the test binaries
# and the installer Tessaro-Setup-<version>.exe.
#   --core       only the core library, tessaro-preset.exe and the core test binary, without the
#                GUI modules, the image libraries and the installer
#   --gui-tests  also the GUI test binary tessaro_tests.exe (not built by default: minutes of build
#                for tests the Linux build runs already)
set -euo pipefail
cd "$(dirname "$0")/.."

core_only=0
gui_tests=0
for argument in "$@"; do
  case "$argument" in
    --core) core_only=1 ;;
    --gui-tests) gui_tests=1 ;;
    *) echo "usage: $0 [--core] [--gui-tests]" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh --windows

out=$PWD/build-windows
sources=$out/sources
prefix=$out/prefix
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
mkdir -p "$sources" "$prefix"

# Unpacks Debian's source of a package once (patches applied); prints the folder.
debian_source() {
  local package=$1 folder
  folder=$(find "$sources" -mindepth 1 -maxdepth 1 -type d -name "$2" | head -n 1)
  if [ -z "$folder" ]; then
    (cd "$sources" && apt-get source -qq "$package/bookworm" >/dev/null 2>&1 \
       || apt-get source -qq "$package" >/dev/null) || { echo "cannot fetch the source of $package" >&2; exit 1; }
    folder=$(find "$sources" -mindepth 1 -maxdepth 1 -type d -name "$2" | head -n 1)
  fi
  echo "$folder"
}

# Builds one CMake project for Windows and installs it into the prefix, unless it is there.
build_dependency() {
  local name=$1 source=$2; shift 2
  [ -f "$prefix/.built-$name" ] && return 0
  echo "== windows: $name"
  local log=$out/deps/$name.log
  mkdir -p "$out/deps"
  if ! { cmake -S "$source" -B "$out/deps/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTESSARO_WINDOWS_PREFIX="$prefix" \
           -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" \
         && cmake --build "$out/deps/$name" -j "$(nproc)" --target install; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "windows: building $name failed (whole log: $log)" >&2
    exit 1
  fi
  touch "$prefix/.built-$name"
}

build_dependency zlib cmake/windows/zlib -DZLIB_SOURCE_DIR="$(debian_source zlib 'zlib-*')"
build_dependency oscpack cmake/windows/oscpack -DOSCPACK_SOURCE_DIR="$(debian_source oscpack 'oscpack-*')"
build_dependency hidapi "$(debian_source hidapi 'hidapi-*')" -DHIDAPI_BUILD_HIDTEST=OFF
build_dependency googletest /usr/src/googletest -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF
if [ "$core_only" = 0 ]; then
  build_dependency libpng "$(debian_source libpng1.6 'libpng1.6-*')" -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_ROOT="$prefix"
  jpeg_source=$(debian_source libjpeg-turbo 'libjpeg-turbo-*')
  build_dependency libjpeg "$jpeg_source" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
  # Debian's JUCE reads JPEGs with JPEG_INTERNALS set, which wants the private header Debian installs.
  cp "$jpeg_source/jpegint.h" "$prefix/include/"
  # JUCE includes jpeglib.h inside a namespace of its own, after windows.h: the types the Windows
  # headers already declared globally must be declared there too (the same types, so the same ABI).
  sed -i -e 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* declared in the including namespace too */|' \
         -e 's|^#if !(defined(_BASETSD_H_) .*|#if 1 /* declared in the including namespace too */|' \
         "$prefix/include/jconfig.h"
fi

# JUCE's CMake support sits in the host's multiarch folder, which a cross build does not search.
juce_config=$(dpkg -L juce-modules-source | grep '/JUCEConfig\.cmake$' | head -n 1)
# TESSARO_WINDOWS_OPTIMIZE=-O1 (the test command's choice) compiles a third faster than the release's -O3:
# the test checks that everything builds, installs and runs, not how fast.
cmake -S . -B "$out/tessaro" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="${TESSARO_WINDOWS_OPTIMIZE:--O3} -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="${TESSARO_WINDOWS_OPTIMIZE:--O3} -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTESSARO_WINDOWS_PREFIX="$prefix" \
  -DJUCE_DIR="$(dirname "$juce_config")" \
  -DTESSARO_CORE_ONLY="$([ "$core_only" = 1 ] && echo ON || echo OFF)"
if [ "$core_only" = 1 ]; then
  cmake --build "$out/tessaro" -j "$(nproc)" --target tessaro-preset tessaro_core_tests
else
  cmake --build "$out/tessaro" -j "$(nproc)"
  [ "$gui_tests" = 1 ] && cmake --build "$out/tessaro" -j "$(nproc)" --target tessaro_tests
  cmake --build "$out/tessaro" --target windows_installer
fi
