#!/usr/bin/env bash
# Builds the desktop program and writes pictures of its windows into build/screenshots/,
# offscreen, with settings of its own (never the user's).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VANTREL_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=ON >/dev/null
ninja -C "$build" vantrel vantrel_screenshots
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config/vantrel" "$build/screenshots"
: > "$home/config/vantrel/user.ini"
: > "$home/machine.ini"
env XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" HOME="$home" \
  VANTREL_USER_INI="$home/config/vantrel/user.ini" VANTREL_MACHINE_INI="$home/machine.ini" \
  QT_QPA_PLATFORM=offscreen "$build/tests/app/vantrel_screenshots" "$build/screenshots"
echo "pictures in $build/screenshots"
