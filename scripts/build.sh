#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build}
shift || true
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$out" -j"$(nproc)"
