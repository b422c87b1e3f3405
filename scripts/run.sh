#!/usr/bin/env bash
# Sets up, builds and starts the program in the current directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "$root/build/vellichorandium" "$@"
