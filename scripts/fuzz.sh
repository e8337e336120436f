#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time. Not part of the
# default test command. Usage: fuzz.sh [seconds per target, default 60] [target name pattern]
# Crashes and their inputs are left in build-fuzz/fuzz-runs/<target>/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
pattern="${2:-.}"
build="${VANTREL_FUZZ_BUILD:-$root/build-fuzz}"
jobs="${VANTREL_JOBS:-2}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF -DVANTREL_GUI=OFF >/dev/null
targets="$(cmake --build "$build" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p' | grep -E "$pattern" || true)"
if [ -z "$targets" ]; then
  echo "no fuzz target matches '$pattern'" >&2
  exit 1
fi
status=0
for target in $targets; do
  cmake --build "$build" -j "$jobs" --target "$target"
  runs="$build/fuzz-runs/$target"
  mkdir -p "$runs/corpus"
  seeds="$(ls -d "$root"/fuzz/*/seeds/"$target" 2>/dev/null | head -1)"
  dirs=("$runs/corpus")
  [ -n "$seeds" ] && dirs+=("$seeds")
  options=()
  for dict in "$root"/fuzz/*/"$target.dict"; do
    [ -f "$dict" ] && options+=("-dict=$dict")
  done
  echo "== $target for ${seconds}s"
  if ! (cd "$runs" && "$build/fuzz/"*/"$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
        -rss_limit_mb=2048 "${options[@]}" "${dirs[@]}"); then
    echo "== $target found a fault; the input is in $runs" >&2
    status=1
  fi
done
exit $status
