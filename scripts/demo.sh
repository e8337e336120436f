#!/usr/bin/env bash
# Installs, builds and runs the main job on the built-in virtual drives.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target vantrel-cli
build="${VANTREL_BUILD_DIR:-$root/build}"
"$build/vantrel-cli" scan
