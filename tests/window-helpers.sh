# Shared by the end-to-end scripts that drive a real window with xdotool; sourced, not run.

# TESSARO_E2E_SHOTS=FOLDER keeps a screenshot of the whole screen at each "shot NAME".
shots="${TESSARO_E2E_SHOTS:-}"
[ -n "$shots" ] && mkdir -p "$shots"
shot() { [ -n "$shots" ] && xwd -root -silent | /usr/bin/convert xwd:- "$shots/$1.png"; return 0; }

# Prints the id of the first visible window whose name matches the pattern, waiting up to the
# given tenths of a second; fails when none shows.
wait_for_window() { # name pattern, tenths of a second
  for _ in $(seq "$2"); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

# Presses Return in a window. A real key event goes to the focused window, so its release reaches
# the editor even when the press closes the box; a key sent to the box alone loses the release with
# the box, and the editor then holds Return as down, which can click the next box's button unseen.
press_return_in() { # window id
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null
  if [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; then
    xdotool key Return 2>/dev/null
  else
    xdotool key --window "$1" Return 2>/dev/null
  fi
}

# Answers the question box with the given title by Return until it is gone (a key can arrive before
# the box takes keys), then activates the main window again ($main, when set), so the next click is
# not spent on activating it. Fails when no such box shows or it never goes.
answer_yes() { # the question's title
  dialog=$(wait_for_window "$1" 50) || fail "no question \"$1\""
  for _ in $(seq 10); do
    sleep 0.2
    press_return_in "$dialog"
    for _ in $(seq 10); do
      xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -qx "$dialog" || break 2
      sleep 0.1
    done
  done
  xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -qx "$dialog" && fail "the question \"$1\" stayed open"
  [ -n "${main:-}" ] && { xdotool windowactivate --sync "$main" 2>/dev/null || true; }
  sleep 0.3
}

# The editor opened a preset and connects: on the question that follows, clicks its first button along
# the bottom, "Send the editor's settings to the amplifier". Fails when no question shows.
send_editor_settings_on_connect() {
  dialog=$(wait_for_window "KDSseries amplifier connected" 50) || fail "no question on connecting"
  sleep 0.2
  xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus "$dialog"
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove "$((X + WIDTH * 28 / 100))" "$((Y + HEIGHT - 22))" click 1
}

# The editor just started against the simulated KDS-500: waits for its window ($main), says Yes to
# the connection question, waits until the title names the amplifier and then for the read-back
# (the given seconds), and leaves the window's geometry in X, Y, WIDTH and HEIGHT.
connect_editor() { # seconds for the read-back
  main=$(wait_for_window "^ Tessaro " 150) || fail "no main window"
  answer_yes "KDSseries amplifier connected"
  for _ in $(seq 50); do [ "$(xdotool getwindowname "$main")" = " Tessaro [Device: KDS-500]" ] && break; sleep 0.1; done
  sleep "$1" # the read-back
  eval "$(xdotool getwindowgeometry --shell "$main")"
}
