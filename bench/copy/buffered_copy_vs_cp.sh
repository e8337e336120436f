#!/usr/bin/env bash
# Times a buffered `vantrel-cli copy` of a 700 MB data disc between two virtual drives (the
# reader's disc pressed from an ISO image, the recorder's a blank CD-R 80 written with
# flush = 0) against `cp` of the source disc's exported BIN in the same run, cache warm, and
# prints both best wall times, both rates over the BIN's bytes and the copy's rate as a share
# of cp's (the goal is at least 0.3). Each copy gets a blank disc file of its own, made before
# its clock starts; the temporary track files go under the work folder.
#
#   bench/copy/buffered_copy_vs_cp.sh [path/to/vantrel-cli] [work folder] [runs]
#
# BENCH_DISC_MB sets the disc's size (700 by default).
set -euo pipefail

cli=$(realpath "${1:-build/vantrel-cli}")
work=${2:-${TMPDIR:-/tmp}/vantrel-copy-bench}
runs=${3:-2}
disc_mb=${BENCH_DISC_MB:-700}
command -v python3 >/dev/null || { echo "python3 is not installed" >&2; exit 2; }
[ -x "$cli" ] || { echo "no vantrel-cli at $cli" >&2; exit 2; }

mkdir -p "$work/tmp"
source_disc=$work/source.vdisc
target_disc=$work/target.vdisc
if [ ! -f "$source_disc" ] || [ "$(cat "$work/source.mb" 2>/dev/null)" != "$disc_mb" ]; then
    head -c $((disc_mb * 1024 * 1024)) /dev/urandom > "$work/source.iso"
    rm -f "$source_disc"
    "$cli" vdisc import --iso "$work/source.iso" "$source_disc" > /dev/null
    rm -f "$work/source.iso"
    echo "$disc_mb" > "$work/source.mb"
fi
"$cli" vdisc export "$source_disc" --cue "$work/source.cue" > /dev/null

printf '[target 0]\ndisc = "%s"\nflush = 0\n[target 1]\nprofile = mmc-cdrom\ndisc = "%s"\n' \
    "$target_disc" "$source_disc" > "$work/bus.ini"
export VANTREL_VIRTUAL_BUS=$work/bus.ini
export TMPDIR=$work/tmp

# shellcheck source=bench/best_time.sh
source "$(dirname "$0")/../best_time.sh"

cat "$work/source.bin" > /dev/null
t_cp=$(best_time rm -f "$work/cp.bin" -- cp "$work/source.bin" "$work/cp.bin")
rm -f "$work/cp.bin"
t_copy=$(best_time sh -c "rm -f '$target_disc' && '$cli' vdisc create --type cdr80 '$target_disc'" -- \
         "$cli" copy --from vcd1 --to vcd0 --buffered --yes)
bytes=$(stat -c %s "$work/source.bin")
python3 - "$bytes" "$t_cp" "$t_copy" <<'PY'
import sys
size, t_cp, t_copy = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
mb = size / 1e6
print("BIN:                     %.0f MB" % mb)
print("cp of the BIN:           %8.3f s  %7.1f MB/s" % (t_cp, mb / t_cp))
print("vantrel-cli copy --buffered: %8.3f s  %7.1f MB/s" % (t_copy, mb / t_copy))
print("copy rate / cp rate:     %.3f (goal: at least 0.3)" % (t_cp / t_copy))
PY
rm -f "$target_disc" "$work/source.bin" "$work/source.cue"
