#!/usr/bin/env bash
# Builds the desktop program and writes pictures of its windows into build/screenshots/,
# offscreen, with settings of its own (never the user's).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VANTREL_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=ON >/dev/null
ninja -C "$build" vantrel vantrel-cli vantrel_screenshots
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config/vantrel" "$build/screenshots"
: > "$home/config/vantrel/user.ini"
: > "$home/machine.ini"
export XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" HOME="$home" \
  VANTREL_USER_INI="$home/config/vantrel/user.ini" VANTREL_MACHINE_INI="$home/machine.ini"
# The utilities window's picture shows a disc of three audio tracks in the virtual recorder.
for n in 1 2 3; do
  sox -n -r 44100 -c 2 -b 16 "$home/song$n.wav" synth $((n * 3 + 5)) sine $((220 * n)) 2>/dev/null
done
printf '[target 0]\ndisc = "%s"\n[target 1]\nprofile = mmc-cdrom\n' "$home/disc.vdisc" > "$home/bus.ini"
export VANTREL_VIRTUAL_BUS="$home/bus.ini"
"$build/vantrel-cli" vdisc create --type cdr74 "$home/disc.vdisc" >/dev/null
"$build/vantrel-cli" write --recorder vcd0 --yes --finalize leave-open "$home"/song{1,2,3}.wav >/dev/null
QT_QPA_PLATFORM=offscreen "$build/tests/app/vantrel_screenshots" "$build/screenshots"
echo "pictures in $build/screenshots"
