#!/usr/bin/env bash
# Sets up, builds and starts the program. Its files go to the user's folders
# (see README); add `--dir .` to keep them in the current folder instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "$root/build/vellichorandium" "$@"
