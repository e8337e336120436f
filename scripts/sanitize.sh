#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them: ASan+UBSan over every test, TSan over the
# threaded ones (a ctest -R pattern, default: the frame, units, workers and windows).
# Usage: sanitize.sh [asan|tsan|both] [tsan-test-pattern]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
which="${1:-both}"
pattern="${2:-Worker|Queue|Unit|Window|Frame|Thread|Log|Operation|Transport}"
jobs="$(nproc)"

if [ "$which" = asan ] || [ "$which" = both ]; then
  cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_ASAN=ON
  cmake --build "$root/build-asan" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
fi
if [ "$which" = tsan ] || [ "$which" = both ]; then
  cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_TSAN=ON
  cmake --build "$root/build-tsan" -j "$jobs"
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -R "$pattern"
fi
