#!/usr/bin/env bash
# Builds the Debian package into build/ and checks it as CI does: its contents and dependencies,
# the desktop entry, the AppStream metadata and lintian (errors fail); then installs it with dpkg,
# runs both programs from /usr/bin and purges it again.
# TESSARO_PACKAGE_NO_INSTALL=1 stops before the install (which needs root or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "package: FAIL: $*" >&2; exit 1; }
step() { echo "== package: $*"; }

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target package

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
deb="build/tessaro_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "$deb was not built"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"

required=(
  /usr/bin/tessaro
  /usr/bin/tessaro-preset
  /usr/share/applications/org.tessaro.Tessaro.desktop
  /usr/share/icons/hicolor/scalable/apps/org.tessaro.Tessaro.svg
  /usr/share/icons/hicolor/48x48/apps/org.tessaro.Tessaro.png
  /usr/share/icons/hicolor/128x128/apps/org.tessaro.Tessaro.png
  /usr/share/icons/hicolor/256x256/apps/org.tessaro.Tessaro.png
  /usr/share/metainfo/org.tessaro.Tessaro.metainfo.xml
  /usr/share/mime/packages/org.tessaro.Tessaro.xml
  /usr/lib/udev/rules.d/70-tessaro-kds.rules
  /usr/share/man/man1/tessaro.1.gz
  /usr/share/man/man1/tessaro-preset.1.gz
  /usr/share/doc/tessaro/copyright
  /usr/share/doc/tessaro/changelog.gz
  /usr/share/doc/tessaro/examples/two-way.kdp
  /usr/share/doc/tessaro/examples/woofer.txt
  /usr/share/doc/tessaro/examples/tweeter.txt
  /usr/share/doc/tessaro/examples/house-curve.txt
  /usr/share/doc/tessaro/examples/mic-calibration.txt
  /usr/share/doc/tessaro/examples/room-eq.txt
)

step "contents of $deb"
listing=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for file in "${required[@]}"; do
  grep -qxF ".$file" <<<"$listing" || fail "dpkg-deb -c does not list $file"
done
dpkg-deb -f "$deb" Depends | grep -q "libc6" || fail "no Depends from dpkg-shlibdeps"
dpkg-deb -I "$deb" postinst >/dev/null || fail "no postinst"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
for size in 48 128 256; do
  file "$tree/usr/share/icons/hicolor/${size}x${size}/apps/org.tessaro.Tessaro.png" | grep -q "PNG image data, $size x $size" \
    || fail "the ${size}x${size} icon is not a $size-pixel PNG"
done
for gz in "$tree"/usr/share/man/man1/*.gz "$tree"/usr/share/doc/tessaro/changelog.gz; do
  gzip -t "$gz" || fail "$gz is not gzipped"
done
grep -qF "<modalias>usb:v4F2Cp0D17d*</modalias>" "$tree/usr/share/metainfo/org.tessaro.Tessaro.metainfo.xml" \
  || fail "metainfo does not provide the amplifier's modalias"

step "desktop-file-validate"
desktop-file-validate "$tree/usr/share/applications/org.tessaro.Tessaro.desktop"
# A file manager opens a preset in the editor: the entry takes a file and names the .kdp type.
grep -qx 'Exec=tessaro %f' "$tree/usr/share/applications/org.tessaro.Tessaro.desktop" || fail "the desktop entry takes no file"
grep -qx 'MimeType=application/x-tessaro-preset;' "$tree/usr/share/applications/org.tessaro.Tessaro.desktop" \
  || fail "the desktop entry does not open presets"
step "the .kdp type"
xmllint --noout "$tree/usr/share/mime/packages/org.tessaro.Tessaro.xml"
mime=$(mktemp -d)
mkdir -p "$mime/mime/packages"
cp "$tree/usr/share/mime/packages/org.tessaro.Tessaro.xml" "$mime/mime/packages/"
update-mime-database "$mime/mime" >/dev/null 2>&1 || true
grep -q '^application/x-tessaro-preset:\*\.kdp$' "$mime/mime/globs" || { rm -rf "$mime"; fail "*.kdp is not the preset type"; }
rm -rf "$mime"
step "appstreamcli validate --no-net"
appstreamcli validate --no-net "$tree/usr/share/metainfo/org.tessaro.Tessaro.metainfo.xml"
appstreamcli validate-tree --no-net "$tree"

step "the Windows icon is the SVG's"
# packaging/windows/Tessaro.ico is kept in the repository for the cross-build, which has no host
# tools; it must be what render-icon makes of the SVG today.
icon=$(mktemp --suffix=.ico)
build/render-icon packaging/linux/org.tessaro.Tessaro.svg 256 "$icon"
cmp -s "$icon" packaging/windows/Tessaro.ico \
  || { rm -f "$icon"; fail "packaging/windows/Tessaro.ico is out of date: build/render-icon packaging/linux/org.tessaro.Tessaro.svg 256 packaging/windows/Tessaro.ico"; }
rm -f "$icon"

step "lintian (errors fail; warnings are shown)"
lintian --fail-on error --info "$deb"

if [ "${TESSARO_PACKAGE_NO_INSTALL:-0}" = "1" ]; then
  step "not installing (TESSARO_PACKAGE_NO_INSTALL=1)"
  exit 0
fi

sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
installed() { [ "$(dpkg-query -W -f='${Status}' tessaro 2>/dev/null)" = "install ok installed" ]; }
# The check ends by purging the package: never take away one that was there before.
installed && fail "tessaro is installed already; remove it first (dpkg -r tessaro) or set TESSARO_PACKAGE_NO_INSTALL=1"

step "dpkg -i"
trap '$sudo_cmd dpkg --purge tessaro >/dev/null 2>&1 || true; rm -rf "$tree"' EXIT
$sudo_cmd dpkg -i "$deb" || true
$sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get -f install -y -qq
installed || fail "dpkg -i and apt-get -f install left tessaro uninstalled"

# What the installed programs print must carry the package's version; the editor needs no display.
first=$(env -u DISPLAY /usr/bin/tessaro --version | head -n 1)
[ "$first" = "tessaro (Tessaro) $version" ] || fail "/usr/bin/tessaro --version said '$first'"
first=$(/usr/bin/tessaro-preset --version | head -n 1)
[ "$first" = "tessaro-preset (Tessaro) $version" ] || fail "/usr/bin/tessaro-preset --version said '$first'"
echo "$first"
/usr/bin/tessaro-preset factory >"$tree/factory.kdp"
/usr/bin/tessaro-preset check "$tree/factory.kdp" >/dev/null || fail "installed tessaro-preset cannot check its own factory preset"
# The guide's quick start with the installed tool and the installed examples, as a new user runs it.
tests/quick_start.sh /usr/bin/tessaro-preset . /usr/share/doc/tessaro/examples || fail "the quick start does not run from the installed examples"

step "dpkg --purge"
$sudo_cmd dpkg --purge tessaro
installed && fail "tessaro is still installed"
for file in "${required[@]}"; do
  [ ! -e "$file" ] || fail "$file is left after the purge"
done
[ ! -e /usr/share/doc/tessaro ] || fail "/usr/share/doc/tessaro is left after the purge"
trap 'rm -rf "$tree"' EXIT
step "ok: $deb"
