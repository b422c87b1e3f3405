#!/usr/bin/env bash
# Idle CPU of the running program: CPU-seconds used over 60 s with an
# unchanged clipboard. Usage: bench/idle_cpu.sh [seconds]  (run from the repo,
# after scripts/build.sh; starts its own Xvfb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
exec "$root/scripts/with-xvfb.sh" -- bash -c '
  set -euo pipefail
  work=$(mktemp -d); cd "$work"
  printf "idle test" | xclip -selection clipboard -i
  "'"$root"'/build/vellichorandium" --dir "$work" & pid=$!
  sleep 3
  tck=$(getconf CLK_TCK)
  read -r u0 s0 < <(awk "{print \$14, \$15}" /proc/$pid/stat)
  sleep '"$secs"'
  read -r u1 s1 < <(awk "{print \$14, \$15}" /proc/$pid/stat)
  rss=$(awk "/VmRSS/{print \$2}" /proc/$pid/status)
  echo "idle CPU over '"$secs"' s: $(echo "scale=3; ($u1+$s1-$u0-$s0)/$tck" | bc) s; resident: $((rss/1024)) MiB"
  kill $pid; rm -rf "$work"
'
