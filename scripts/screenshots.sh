#!/usr/bin/env bash
# Builds the desktop program and writes pictures of its windows into build/screenshots/,
# offscreen, with settings of its own (never the user's) and a virtual bus of its own: a
# CD-RW recorder holding a one-session data disc, a CD-ROM reader holding a pressed disc, and
# a slow CD-RW recorder whose erase is pictured while it runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VANTREL_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=ON >/dev/null
ninja -C "$build" vantrel vantrel-cli vantrel_screenshots
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config/vantrel" "$home/scratch" "$build/screenshots"
: > "$home/config/vantrel/user.ini"
: > "$home/machine.ini"
run() {
  env XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" HOME="$home" \
    VANTREL_USER_INI="$home/config/vantrel/user.ini" VANTREL_MACHINE_INI="$home/machine.ini" \
    VANTREL_VIRTUAL_BUS="$home/bus.ini" QT_QPA_PLATFORM=offscreen "$@"
}
cat > "$home/bus.ini" <<BUS
[target 0]
disc = "$home/recorder.vdisc"
[target 1]
profile = mmc-cdrom
disc = "$home/pressed.vdisc"
[target 2]
disc = "$home/erased.vdisc"
blank_seconds_per_minute = 0.06
BUS
cli="$build/vantrel-cli"
run "$cli" iso -o "$home/pressed.iso" -V VANTREL_EXAMPLES "$root/examples" >/dev/null
run "$cli" vdisc import --iso "$home/pressed.iso" "$home/pressed.vdisc" >/dev/null
run "$cli" vdisc create --type cdrw74 "$home/recorder.vdisc" >/dev/null
run "$cli" data --recorder vcd0 --yes --finalize close-session -V VANTREL_README "$root/README.md" >/dev/null
run "$cli" vdisc create --type cdrw74 "$home/erased.vdisc" >/dev/null
run "$cli" data --recorder vcd2 --yes "$root/README.md" >/dev/null
run "$build/tests/app/vantrel_screenshots" "$build/screenshots" "$home/scratch"
echo "pictures in $build/screenshots"
