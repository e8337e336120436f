#!/usr/bin/env bash
# Times verify after writing on virtual drives against `cat` of the written disc's exported
# BIN in the same run, cache warm: a 700 MB data disc (`write --tao --verify data:IMAGE`)
# and a 74-minute audio disc (`write --dao --verify` of one WAVE file), each on a blank CD-R
# 80 in a recorder with flush = 0. The verify's time is that of its own phase, from its first
# line ("Operation: Verifying track 1") to its summary line, as the run prints them; the write
# before it is not counted. Prints both times, both rates over the disc's sectors and the
# verify's rate as a share of cat's (the goal is at least 0.5).
#
#   bench/engine_write/verify_vs_cat.sh [path/to/vantrel-cli] [work folder]
#
# BENCH_DISC_MB sets the data disc's size (700 by default), BENCH_AUDIO_MINUTES the audio
# disc's length (74 by default).
set -euo pipefail

cli=$(realpath "${1:-build/vantrel-cli}")
work=${2:-${TMPDIR:-/tmp}/vantrel-verify-bench}
disc_mb=${BENCH_DISC_MB:-700}
audio_minutes=${BENCH_AUDIO_MINUTES:-74}
command -v python3 >/dev/null || { echo "python3 is not installed" >&2; exit 2; }
[ -x "$cli" ] || { echo "no vantrel-cli at $cli" >&2; exit 2; }

mkdir -p "$work"
disc=$work/disc.vdisc
printf '[target 0]\ndisc = "%s"\nflush = 0\n' "$disc" > "$work/bus.ini"
export VANTREL_VIRTUAL_BUS=$work/bus.ini

# The sources: random data (no two sectors alike) and a WAVE file of random samples.
if [ "$(cat "$work/sources.id" 2>/dev/null)" != "$disc_mb/$audio_minutes" ]; then
    head -c $((disc_mb * 1024 * 1024 / 2048 * 2048)) /dev/urandom > "$work/data.iso"
    python3 - "$work/tone.wav" "$audio_minutes" <<'PY'
import os, struct, sys
path, minutes = sys.argv[1], int(sys.argv[2])
size = minutes * 60 * 75 * 2352
with open(path, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + size) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16) + b"data" + struct.pack("<I", size))
    left = size
    while left:
        n = min(left, 1 << 24)
        f.write(os.urandom(n))
        left -= n
PY
    echo "$disc_mb/$audio_minutes" > "$work/sources.id"
fi

# Writes TRACK... with --verify on a fresh blank disc; prints the verify phase's seconds.
verify_seconds() {
    rm -f "$disc"
    "$cli" vdisc create --type cdr80 "$disc" > /dev/null
    # The reader starts the write itself, so that it is up before the first line comes.
    python3 - "$cli" write --recorder vcd0 --verify --yes "$@" <<'PY'
import os, subprocess, sys, time
run = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
start = end = None
pending = b""
while True:
    chunk = os.read(run.stdout.fileno(), 65536)  # unbuffered: each line is timed when it arrives
    if not chunk:
        break
    now = time.monotonic()
    *lines, pending = (pending + chunk).split(b"\n")
    for line in lines:
        if start is None and line.startswith(b"Operation: Verifying track"):
            start = now
        if line.startswith(b"Verified: "):
            end = now
        elif line.startswith(b"Verify failed"):
            sys.exit("verify failed: " + line.decode(errors="replace"))
if run.wait() != 0 or start is None or end is None:
    sys.exit("the write with --verify failed")
print("%.3f" % (end - start))
PY
}

# cat of the disc's exported BIN, cache warm; prints the best of three in seconds.
cat_seconds() {
    "$cli" vdisc export "$disc" --cue "$work/disc.cue" > /dev/null
    cat "$work/disc.bin" > /dev/null
    python3 - "$work/disc.bin" <<'PY'
import subprocess, sys, time
best = None
for _ in range(3):
    start = time.monotonic()
    subprocess.run(["cat", sys.argv[1]], stdout=subprocess.DEVNULL, check=True)
    elapsed = time.monotonic() - start
    best = elapsed if best is None else min(best, elapsed)
print("%.3f" % best)
PY
}

report() {
    python3 - "$@" <<'PY'
import sys
name, sectors, t_verify, t_cat = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
mb = sectors * 2352 / 1e6
print("%s: %d sectors (%.0f MB as BIN)" % (name, sectors, mb))
print("  cat of the BIN:  %8.3f s  %8.1f MB/s" % (t_cat, mb / t_cat))
print("  verify:          %8.3f s  %8.1f MB/s" % (t_verify, mb / t_verify))
print("  verify rate / cat rate: %.3f (goal: at least 0.5)" % (t_cat / t_verify))
PY
}

t_data=$(verify_seconds --tao "data:$work/data.iso")
t_cat_data=$(cat_seconds)
report "data disc" $((disc_mb * 1024 * 1024 / 2048)) "$t_data" "$t_cat_data"

t_audio=$(verify_seconds --dao "$work/tone.wav")
t_cat_audio=$(cat_seconds)
report "audio disc" $((audio_minutes * 60 * 75)) "$t_audio" "$t_cat_audio"
rm -f "$disc" "$work/disc.bin" "$work/disc.cue"
