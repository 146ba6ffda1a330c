# Shared by the end-to-end scripts that drive a real window with xdotool; sourced, not run.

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
