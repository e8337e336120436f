#!/usr/bin/env bash
# Builds synthetic trees (by default 20 000 files and 100 000 files, about 300 MB each, made
# here) with `vantrel-cli iso`, `genisoimage -R -J` and `xorriso -as mkisofs -R -J` in one run,
# cache warm, and prints for each tool its best wall time and its peak memory (largest
# resident set), with our ratio to each (the goal is at most 1.0 for both).
#
#   bench/iso/compare_with_other_builders.sh [path/to/vantrel-cli] [work folder] [runs]
#
# BENCH_TREES lists the trees as FILES:MB pairs ("20000:300 100000:300").
set -euo pipefail

cli=${1:-build/vantrel-cli}
work=${2:-${TMPDIR:-/tmp}/vantrel-iso-bench}
runs=${3:-3}
trees=${BENCH_TREES:-"20000:300 100000:300"}

for tool in genisoimage xorriso python3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
[ -x "$cli" ] || { echo "no vantrel-cli at $cli" >&2; exit 2; }

# shellcheck source=bench/iso/bench_tree.sh
source "$(dirname "$0")/bench_tree.sh"

# Best wall time in seconds and largest peak resident set in KB over $runs runs: "TIME KB".
measure() {
    python3 - "$runs" "$@" <<'PY'
import os, subprocess, sys, time
runs, command = int(sys.argv[1]), sys.argv[2:]
best, peak = None, 0
for _ in range(runs):
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(command))
    best = elapsed if best is None else min(best, elapsed)
    peak = max(peak, usage.ru_maxrss)
print("%.3f %d" % (best, peak))
PY
}

for pair in $trees; do
    files=${pair%%:*}
    total_mb=${pair##*:}
    tree=$work/tree-$files
    make_tree "$tree" "$files" "$total_mb"
    # Warm the cache: read everything once.
    find "$tree" -type f -exec cat {} + > /dev/null

    read -r t_ours m_ours < <(measure "$cli" iso -o "$work/ours.iso" -V BENCH "$tree")
    read -r t_geniso m_geniso < <(measure genisoimage -quiet -R -J -V BENCH -o "$work/genisoimage.iso" "$tree")
    read -r t_xorriso m_xorriso < <(measure xorriso -as mkisofs -quiet -R -J -V BENCH -o "$work/xorriso.iso" "$tree")
    printf 'tree:         %d files, %d MB\n' "$files" "$(du -sm "$tree" | cut -f1)"
    for row in "vantrel-cli $t_ours $m_ours ours" "genisoimage $t_geniso $m_geniso genisoimage" \
               "xorriso $t_xorriso $m_xorriso xorriso"; do
        read -r name t m iso <<< "$row"
        printf '%-13s %8.3f s  %7.1f MB peak  (%d bytes)\n' "$name:" "$t" "$(echo "$m / 1024" | bc -l)" \
               "$(stat -c %s "$work/$iso.iso")"
    done
    printf 'ratio to genisoimage:  time %.3f  memory %.3f\n' "$(echo "$t_ours / $t_geniso" | bc -l)" \
           "$(echo "$m_ours / $m_geniso" | bc -l)"
    printf 'ratio to xorriso:      time %.3f  memory %.3f\n\n' "$(echo "$t_ours / $t_xorriso" | bc -l)" \
           "$(echo "$m_ours / $m_xorriso" | bc -l)"
    rm -f "$work/ours.iso" "$work/genisoimage.iso" "$work/xorriso.iso"
done
