#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vantrel needs,
# and lays down the settings files the program expects. Safe to run again.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # Qt 6 for the operation window and the desktop program; ALSA for wave output
  qt6-base-dev libgl-dev libasound2-dev
  # today's audio files and the filtering resampler, linked by the audio module only
  libsndfile1-dev libsoxr-dev
  # the X server without a screen that the desktop program's start test runs it under, and
  # the pointer that clicks its start screen
  xvfb xauth xdotool
  # a private session bus for the screen-saver check's test
  dbus-daemon
  # outside checkers the tests run on what we write (under CI a missing one fails its test):
  # sox and soxi (sox), xorriso, isoinfo (genisoimage), cd-info (libcdio-utils), bchunk,
  # qemu-system-i386 (qemu-system-x86) booting the bootable discs, pycdlib for the system's
  # python3 (python3-pycdlib); ldd comes with libc-bin, which every Debian system has
  sox xorriso genisoimage libcdio-utils bchunk qemu-system-x86 python3-pycdlib
  # encoders and decoders of the audio corpus (flac, oggenc/oggdec, opusenc/opusdec, lame)
  # and numpy for the resampler's spectrum checks
  flac vorbis-tools opus-tools lame python3-numpy
  # the CD programs run on the virtual drives through the device shim (vantrel-cli with-drives)
  sg3-utils cdrdao wodim cdparanoia icedax
  # libFuzzer targets and sanitizer runtimes
  clang libclang-rt-14-dev
  # the zone rules the local-time tests run under
  tzdata
  # expect-like terminal tests
  python3 util-linux
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The settings store's two hives: per user and per machine.
config_home="${XDG_CONFIG_HOME:-$HOME/.config}"
mkdir -p "$config_home/vantrel"
[ -e "$config_home/vantrel/user.ini" ] || : > "$config_home/vantrel/user.ini"
if [ ! -e /etc/vantrel/machine.ini ]; then
  as_root mkdir -p /etc/vantrel
  as_root sh -c ': > /etc/vantrel/machine.ini'
fi
