#!/usr/bin/env bash
# The desktop program on a real X server (Xvfb): it starts, shows the start screen, and a click
# on "Exit the program." ends it with exit code 0. Settings of its own, never the user's.
# Usage: start_under_xvfb.sh PATH/TO/vantrel
set -euo pipefail
program="$1"
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/install-deps.sh installs it)"
    # Under CI a missing tool fails; elsewhere the test is skipped (ctest SKIP_RETURN_CODE 77).
    case "${CI:-}" in ""|0|false) exit 77 ;; *) exit 1 ;; esac
  fi
done
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config/vantrel"
printf '[SOFTWARE\\Kestrane Riviroruded\\Vantrel\\1.0]\nDont_Show_Welcome=dword:00000001\n' > "$home/config/vantrel/user.ini"
: > "$home/machine.ini"
cat > "$home/session.sh" <<'SESSION'
set -u
"$PROGRAM" & pid=$!
# The start screen's window, by its title.
window=""
for _ in $(seq 1 150); do
  window="$(xdotool search --name '^Vantrel v1\.0$' 2>/dev/null | head -n 1)" && [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "the program ended before its start screen showed"; exit 1; }
  sleep 0.2
done
[ -n "$window" ] || { echo "no start screen after 30 seconds"; kill "$pid"; exit 1; }
echo "start screen shown (window $window)"
# "Exit the program." is area 11, the right one of the bottom row: CStartScreen::AreaRect(11)
# is x 397..640, y 412..457 of the 660 x 470 screen.
xdotool mousemove --window "$window" 500 430 mousemove --window "$window" 519 435
sleep 0.5
xdotool click 1
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then echo "still running 10 seconds after Exit"; kill "$pid"; exit 1; fi
wait "$pid"
code=$?
echo "exit code $code"
exit "$code"
SESSION
env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb PROGRAM="$program" \
  XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" HOME="$home" \
  VANTREL_USER_INI="$home/config/vantrel/user.ini" VANTREL_MACHINE_INI="$home/machine.ini" \
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$home/session.sh"
