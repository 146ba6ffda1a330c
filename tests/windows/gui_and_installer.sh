#!/usr/bin/env bash
# The Windows build as a user meets it, under Wine on the current (virtual) display:
#  1. the installer, silent, into a fresh Wine prefix: programs, Start menu, .kdp association,
#     uninstall entry;
#  2. a .kdp opened through the association starts the installed editor with that file, and a
#     second one goes to the running editor;
#  3. the installed editor on the simulated amplifier connects (" Tessaro [Device: KDS-500]");
#     with SHOT=FILE.png the screen is saved then;
#  4. the uninstaller removes what was installed.
# usage: gui_and_installer.sh Tessaro-Setup-<version>.exe
set -u
installer=$(realpath "$1")
fail() { echo "windows: FAIL: $*" >&2; wineserver -k 2>/dev/null; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "needs a display"

export WINEPREFIX="$(mktemp -d)/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null; rm -rf "$(dirname "$WINEPREFIX")"' EXIT
wineboot --init >/dev/null 2>&1
drive_c="$WINEPREFIX/drive_c"
programs="$drive_c/Program Files/Tessaro"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tessaro"
reg_value() { wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'; }

. "$(dirname "$0")/../window-helpers.sh"

# 1. Install.
wine "$installer" /S || fail "the installer failed"
for _ in $(seq 100); do [ -f "$programs/Uninstall.exe" ] && break; sleep 0.1; done
for f in Tessaro.exe tessaro-preset.exe LICENSE.txt Uninstall.exe examples/two-way.kdp examples/woofer.txt; do
  [ -f "$programs/$f" ] || fail "$f was not installed"
done
[ -f "$menu/Tessaro.lnk" ] || fail "no Start-menu entry"
[ "$(reg_value 'HKLM\Software\Classes\.kdp')" = "Tessaro.Preset" ] || fail ".kdp is not associated"
[ "$(reg_value 'HKLM\Software\Classes\Tessaro.Preset\shell\open\command')" = '"C:\Program Files\Tessaro\Tessaro.exe" "%1"' ] \
  || fail "the open command is wrong"
[ "$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessaro' /v DisplayVersion 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')" \
  = "$(wine "$programs/tessaro-preset.exe" --version | head -n 1 | sed 's/.* //' | tr -d '\r')" ] || fail "uninstall entry and program disagree on the version"
echo "windows: installed"

# 2. A double-click on a preset: the association starts the editor with the file, which it loads
#    (a loaded file heads the recent-files list in the settings). A second double-click hands the
#    other file to the running editor.
recent_has() { # file name: true once the settings' recent-files list names it
  for _ in $(seq 100); do
    find "$drive_c/users" -name Tessaro.settings -exec grep -q "$1" {} \; -print 2>/dev/null | grep -q . && return 0
    sleep 0.1
  done
  return 1
}
printf 'Front fill\r\nBEGIN_OSC_DATA\r\n/channel/2/delay fi 3.25 180\r\nEND_OSC_DATA\r\n' >"$drive_c/front fill.kdp"
printf 'Delay tower\r\nBEGIN_OSC_DATA\r\n/channel/1/delay fi 12.5 0\r\nEND_OSC_DATA\r\n' >"$drive_c/delay tower.kdp"
wine start "C:\\front fill.kdp"
wait_for_window "^ Tessaro " 300 >/dev/null || fail "opening a .kdp started no editor"
pgrep -af 'Tessaro.exe' | grep -q 'front fill.kdp' || fail "the editor was not given the file: $(pgrep -af Tessaro.exe)"
recent_has "front fill.kdp" || fail "the editor did not load the file it was given"
echo "windows: a .kdp opens the editor with it"
wine start "C:\\delay tower.kdp"
recent_has "delay tower.kdp" || fail "the running editor did not open the second file"
sleep 1
[ "$(pgrep -c -f 'Tessaro.exe')" = 1 ] || fail "a second editor stayed: $(pgrep -af Tessaro.exe)"
echo "windows: a second .kdp goes to the running editor"
wineserver -k; sleep 1

# 3. Connect to the simulated amplifier, in a Wine desktop (Wine keeps the dialogs' order there).
TESSARO_DEVICE=simulator wine explorer /desktop=Tessaro,1280x900 "C:\\Program Files\\Tessaro\\Tessaro.exe" &
main=$(wait_for_window "^ Tessaro " 300) || fail "no main window"
dialog=$(wait_for_window "KDSseries amplifier connected" 100) || fail "no question on connecting"
# The dialog is centred on the screen; a click into its message gives it the keys.
sleep 0.5
xdotool mousemove 640 440 click 1
sleep 0.3
xdotool key Return   # "Connect"
for _ in $(seq 100); do
  [ "$(xdotool getwindowname "$main")" = " Tessaro [Device: KDS-500]" ] && break
  sleep 0.1
done
[ "$(xdotool getwindowname "$main")" = " Tessaro [Device: KDS-500]" ] || fail "title is '$(xdotool getwindowname "$main")'"
echo "windows: connected: $(xdotool getwindowname "$main")"
if [ -n "${SHOT:-}" ]; then
  sleep 2 # meters up
  xwd -root -silent | /usr/bin/convert xwd:- "$SHOT"
  echo "windows: screenshot in $SHOT"
fi
wineserver -k; sleep 1

# 4. Uninstall.
wine "$programs/Uninstall.exe" /S
# The uninstaller runs from a copy of itself and returns at once; it removes Uninstall.exe last,
# so wait for that before judging what it left.
for _ in $(seq 300); do [ ! -e "$programs/Uninstall.exe" ] && break; sleep 0.1; done
sleep 0.5
[ ! -e "$programs/Tessaro.exe" ] && [ ! -e "$menu/Tessaro.lnk" ] || fail "the uninstaller left the programs"
[ ! -e "$programs/examples" ] || fail "the uninstaller left the examples"
[ -z "$(reg_value 'HKLM\Software\Classes\.kdp')" ] || fail "the uninstaller left the association"
echo "windows: uninstalled"
