#!/usr/bin/env bash
# Installs the Debian packages Tessaro needs to build, test, package and run. Idempotent.
# clang, its libFuzzer and sanitizer runtimes (libclang-rt) and llvm's symbolizer serve build-asan/.
#   --windows  also the Windows cross-build: MinGW-w64, NSIS, Wine, and the archive's source
#              entries (deb-src), so the third-party libraries can be built from Debian's sources
set -euo pipefail

windows=0
[ "${1:-}" = "--windows" ] && windows=1

packages=(
  build-essential cmake ninja-build pkg-config ccache
  juce-modules-source
  liboscpack-dev libhidapi-dev libusb-1.0-0-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libasound2-dev libpng-dev libjpeg-dev zlib1g-dev
  libgl-dev
  fonts-dejavu-core fonts-liberation2
  xvfb xauth xdotool x11-utils
  dpkg-dev file desktop-file-utils appstream lintian shared-mime-info libxml2-utils
  chromium chromium-driver python3-selenium
  libboost-dev
  liblo-tools python3-liblo
  x11-apps imagemagick
  clang libclang-rt-14-dev llvm
  libeigen3-dev
  jackd2 libjack-jackd2-dev python3-jack-client
)
if [ "$windows" = 1 ]; then
  packages+=(g++-mingw-w64-x86-64-posix nsis wine wine64 dpkg-dev)
fi

sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi

# The same mirrors as the binary entries, as source entries in a file of our own.
sources_file=/etc/apt/sources.list.d/tessaro-deb-src.sources
fresh_sources=0
if [ "$windows" = 1 ] && [ ! -f "$sources_file" ] && ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  entries=""
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    entries+=$(awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)URIs: *https?:\/\/deb\.debian\.org/ { sub(/Types: *deb/, "Types: deb-src"); print }' "$file")
  done
  if [ -f /etc/apt/sources.list ]; then
    entries+=$(sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list)
  fi
  if [ -n "$entries" ]; then
    echo "$entries" | $sudo_cmd tee "$sources_file" >/dev/null
    fresh_sources=1
  fi
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  [ "$fresh_sources" = 1 ] && $sudo_cmd apt-get update -qq
  exit 0
fi

echo "Installing: ${missing[*]}"
$sudo_cmd apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
