#!/usr/bin/env bash
# Launch to first capture, whole process: the clipboard holds a text, the
# program starts in an empty folder, and the clock stops when its window title
# carries the captured item's time. Median of N runs (default 7).
# Usage: bench/startup.sh [runs]   (after scripts/build.sh; starts its own Xvfb)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-7}
exec "$root/scripts/with-xvfb.sh" -- bash -c '
  set -euo pipefail
  printf "text present at launch" | xclip -selection clipboard -i
  times=()
  for i in $(seq 1 '"$runs"'); do
    work=$(mktemp -d); cd "$work"
    t0=$(date +%s%N)
    "'"$root"'/build/vellichorandium" --dir "$work" & pid=$!
    until xdotool search --name "^[0-9]+:[0-9]{2}:[0-9]{2}, [0-9]+/[0-9]{2}/[0-9]+ " >/dev/null 2>&1; do :; done
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000000 )))
    kill $pid; wait $pid 2>/dev/null || true
    cd /; rm -rf "$work"
  done
  sorted=($(printf "%s\n" "${times[@]}" | sort -n))
  echo "launch to first capture (ms): ${times[*]}; median ${sorted[$(( ${#sorted[@]} / 2 ))]}"
'
