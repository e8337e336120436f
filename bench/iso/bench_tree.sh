# The synthetic trees of the ISO benchmarks: make_tree FOLDER FILES MB makes, once per size,
# FILES files of about MB megabytes in all under FOLDER. Sourced by the benchmark scripts.
make_tree() {  # make_tree FOLDER FILES MB, once per size
    local tree=$1 files=$2 total_mb=$3
    [ -f "$tree/../.made-$files-$total_mb" ] && return
    rm -rf "$tree"
    mkdir -p "$tree"
    # 200 folders in two levels, file sizes spread from empty to a few dozen KB, and a few
    # large files, adding up to the wanted total.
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
    touch "$tree/../.made-$files-$total_mb"
}
