#!/usr/bin/env bash
# Builds one synthetic tree (about 300 MB in 20 000 files, made here) with `vantrel-cli iso`
# and with `genisoimage -R -J` in the same run, cache warm, and prints the time ratio
# (ours / theirs; the goal is at most 1.0).
#
#   bench/iso/compare_with_genisoimage.sh [path/to/vantrel-cli] [work folder] [runs]
set -euo pipefail

cli=${1:-build/vantrel-cli}
work=${2:-${TMPDIR:-/tmp}/vantrel-iso-bench}
runs=${3:-3}
files=${BENCH_FILES:-20000}
total_mb=${BENCH_MB:-300}

command -v genisoimage >/dev/null || { echo "genisoimage is not installed" >&2; exit 2; }
[ -x "$cli" ] || { echo "no vantrel-cli at $cli" >&2; exit 2; }

tree=$work/tree
if [ ! -f "$work/.made-$files-$total_mb" ]; then
    rm -rf "$work"
    mkdir -p "$tree"
    # 200 folders in two levels, file sizes spread from empty to about 60 KB, and a few large
    # files, adding up to the wanted total.
    python3 - "$tree" "$files" "$total_mb" <<'PY'
import os, random, sys
root, files, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) * 1024 * 1024
random.seed(1)
folders = []
for a in range(20):
    for b in range(10):
        p = os.path.join(root, "group%02d" % a, "set %d with a longer name" % b)
        os.makedirs(p, exist_ok=True)
        folders.append(p)
big = 8
small_total = total // 2
sizes = [random.randint(0, 2 * small_total // files) for _ in range(files - big)]
sizes += [(total - sum(sizes)) // big] * big
chunk = os.urandom(1 << 20)
for i, size in enumerate(sizes):
    path = os.path.join(folders[i % len(folders)], "file_%05d_%s.dat" % (i, "x" * (i % 40)))
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, len(chunk))
            f.write(chunk[:n])
            left -= n
PY
    touch "$work/.made-$files-$total_mb"
fi

# Warm the cache: read everything once.
find "$tree" -type f -exec cat {} + > /dev/null

best() {  # best wall time of $runs runs of the command, in seconds
    local bestt=""
    for _ in $(seq "$runs"); do
        local start end t
        start=$(date +%s.%N)
        "$@" > /dev/null 2>&1
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$bestt" ] || (( $(echo "$t < $bestt" | bc -l) )); then bestt=$t; fi
    done
    echo "$bestt"
}

ours=$(best "$cli" iso -o "$work/ours.iso" -V BENCH "$tree")
theirs=$(best genisoimage -quiet -R -J -V BENCH -o "$work/theirs.iso" "$tree")
size_ours=$(stat -c %s "$work/ours.iso")
size_theirs=$(stat -c %s "$work/theirs.iso")
rm -f "$work/ours.iso" "$work/theirs.iso"

printf 'tree:         %d files, %d MB\n' "$files" "$(du -sm "$tree" | cut -f1)"
printf 'vantrel-cli:  %.3f s  (%d bytes)\n' "$ours" "$size_ours"
printf 'genisoimage:  %.3f s  (%d bytes)\n' "$theirs" "$size_theirs"
printf 'ratio:        %.3f\n' "$(echo "$ours / $theirs" | bc -l)"
