# Sourced by the benchmark scripts: best_time [BEFORE...] -- COMMAND... prints the best wall
# time in seconds of $runs runs of COMMAND (stdin, stdout and stderr away); BEFORE runs first,
# untimed, each time. A COMMAND that fails ends the script's Python with its command line.
best_time() {
    python3 - "$runs" "$@" <<'PY'
import subprocess, sys, time
runs, args = int(sys.argv[1]), sys.argv[2:]
split = args.index("--")
before, command = args[:split], args[split + 1:]
best = None
for _ in range(runs):
    if before:
        subprocess.run(before, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start = time.monotonic()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    elapsed = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("failed: " + " ".join(command))
    best = elapsed if best is None else min(best, elapsed)
print("%.3f" % best)
PY
}
