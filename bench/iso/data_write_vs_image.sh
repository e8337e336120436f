#!/usr/bin/env bash
# Times `vantrel-cli data` (the volume built while it is written) to the virtual recorder with
# flush = 0 against `vantrel-cli iso` of the same tree in the same run, cache warm, and prints
# both best wall times and their ratio (the goal is at most 1.3: the write adds only the pump
# and the recorder). Each data run gets a blank disc file of its own, made before its clock
# starts.
#
#   bench/iso/data_write_vs_image.sh [path/to/vantrel-cli] [work folder] [runs]
#
# BENCH_TREE is the tree as FILES:MB (by default the ISO benchmark's "20000:300").
set -euo pipefail

cli=$(realpath "${1:-build/vantrel-cli}")
work=${2:-${TMPDIR:-/tmp}/vantrel-data-bench}
runs=${3:-3}
pair=${BENCH_TREE:-20000:300}
command -v python3 >/dev/null || { echo "python3 is not installed" >&2; exit 2; }
[ -x "$cli" ] || { echo "no vantrel-cli at $cli" >&2; exit 2; }

# shellcheck source=bench/iso/bench_tree.sh
source "$(dirname "$0")/bench_tree.sh"

files=${pair%%:*}
total_mb=${pair##*:}
tree=$work/tree-$files
mkdir -p "$work"
make_tree "$tree" "$files" "$total_mb"
find "$tree" -type f -exec cat {} + > /dev/null

# The virtual recorder writes its disc file without waiting for the file system.
disc=$work/bench.vdisc
printf '[target 0]\ndisc = "%s"\nflush = 0\n[target 1]\nprofile = mmc-cdrom\n' "$disc" > "$work/bus.ini"
export VANTREL_VIRTUAL_BUS=$work/bus.ini

# shellcheck source=bench/best_time.sh
source "$(dirname "$0")/../best_time.sh"

t_iso=$(best_time -- "$cli" iso -o "$work/image.iso" -V BENCH --date 2020-01-01 "$tree")
t_data=$(best_time sh -c "rm -f '$disc' && '$cli' vdisc create --type cdr80 '$disc'" -- \
         "$cli" data --recorder vcd0 --yes -V BENCH --date 2020-01-01 "$tree")
printf 'tree:            %d files, %d MB\n' "$files" "$(du -sm "$tree" | cut -f1)"
printf 'vantrel-cli iso:  %8.3f s\n' "$t_iso"
printf 'vantrel-cli data: %8.3f s\n' "$t_data"
printf 'ratio data/iso:   %.3f (goal: at most 1.3)\n' "$(python3 -c "print($t_data / $t_iso)")"
rm -f "$work/image.iso" "$disc"
