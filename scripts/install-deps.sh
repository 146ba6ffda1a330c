#!/usr/bin/env bash
# Installs the Debian packages Tessaro needs to build, test, package and run. Idempotent.
# clang, its libFuzzer and sanitizer runtimes (libclang-rt) and llvm's symbolizer serve build-asan/.
set -euo pipefail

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
  dpkg-dev file desktop-file-utils appstream lintian
  chromium
  liblo-tools python3-liblo
  x11-apps imagemagick
  clang libclang-rt-14-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo_cmd apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
