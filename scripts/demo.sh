#!/usr/bin/env bash
# Installs, builds and runs the main job on the built-in virtual drives: makes a blank
# virtual CD-R, writes a short audio CD of tones generated here onto it with the default
# virtual recorder (Disc-At-Once, with a catalogue number and ISRCs), and prints the disc's
# table of contents as the drive reports it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${VANTREL_DEMO_SKIP_INSTALL:-0}" != 1 ]; then
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" --target vantrel-cli
fi
build="${VANTREL_BUILD_DIR:-$root/build}"
cli="$build/vantrel-cli"
demo="${VANTREL_DEMO_DIR:-$build/demo}"
rm -rf "$demo"
mkdir -p "$demo"

# Three short tones (C, E and G, 16-bit stereo WAVE at 44.1 kHz).
python3 - "$demo" <<'PY'
import math, struct, sys, wave
for name, hz, seconds in (("c4", 261.63, 5), ("e4", 329.63, 4), ("g4", 392.00, 6)):
    with wave.open(f"{sys.argv[1]}/{name}.wav", "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        frames = bytearray()
        for i in range(44100 * seconds):
            fade = min(1.0, i / 2205, (44100 * seconds - i) / 2205)
            v = int(12000 * fade * math.sin(2 * math.pi * hz * i / 44100))
            frames += struct.pack("<hh", v, v)
        w.writeframes(bytes(frames))
PY

# The virtual bus of this run: the recorder (target 0) holds the blank disc, target 1 is a
# CD-ROM reader. The user's own bus configuration is left alone.
"$cli" vdisc create --type cdr74 "$demo/audio-cd.vdisc"
cat > "$demo/virtual-bus.ini" <<INI
[target 0]
disc = "$demo/audio-cd.vdisc"
[target 1]
profile = mmc-cdrom
INI
export VANTREL_VIRTUAL_BUS="$demo/virtual-bus.ini"

"$cli" write --recorder vcd0 --dao --finalize close-disc --mcn 0012345678905 --yes \
  "$demo/c4.wav@isrc=USVAN2600001" "$demo/e4.wav@isrc=USVAN2600002" "$demo/g4.wav"

echo
"$cli" toc vcd0
