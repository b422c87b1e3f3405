#!/usr/bin/env bash
# Launch to first capture, whole process, and the memory it then holds idle.
# The clipboard holds a text, the program starts with a fresh --dir folder, and
# the clock (build/bench/startup_probe, which watches the X server's events
# rather than polling) stops when a window title carries the captured item's
# time. After 2 s of quiet the program's RSS and PSS are read from
# /proc/PID/smaps_rollup. Runs under dbus-run-session, as on any desktop:
# without a session bus Qt would start dbus-launch. Medians of N runs (default 9).
# Then, for comparison, the memory of a bare Qt Widgets window (qt_floor).
# Usage: bench/startup.sh [runs] [program]   (after scripts/build.sh; starts its
# own Xvfb; program defaults to build/vellichorandium)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-9}
program=${2:-$root/build/vellichorandium}
probe=$root/build/bench/startup_probe
floor=$root/build/bench/qt_floor
[[ -x $probe ]] || { echo "build first: $probe is missing" >&2; exit 1; }
exec "$root/scripts/with-xvfb.sh" -- dbus-run-session -- bash -c '
  set -euo pipefail
  printf "text present at launch" | xclip -selection clipboard -i
  ms=() cpu=() rss=() pss=()
  for i in $(seq 1 '"$runs"'); do
    work=$(mktemp -d)
    read -r m c r p < <("'"$probe"'" 2000 "'"$program"'" --dir "$work")
    ms+=("$m"); cpu+=("$c"); rss+=("$r"); pss+=("$p")
    rm -rf "$work"
  done
  median() { printf "%s\n" "$@" | sort -n | awk "{v[NR]=\$1} END {print v[int((NR+1)/2)]}"; }
  echo "launch to first capture (ms): ${ms[*]}"
  echo "main thread CPU by then (ms): ${cpu[*]}"
  echo "medians: $(median "${ms[@]}") ms to first capture, $(median "${cpu[@]}") ms CPU;" \
       "idle RSS $(median "${rss[@]}") KiB, PSS $(median "${pss[@]}") KiB"
  if [[ -x "'"$floor"'" ]]; then
    read -r fr fp < <("'"$floor"'")
    echo "a bare Qt Widgets window (build/bench/qt_floor), the same conditions: idle RSS $fr KiB, PSS $fp KiB"
  fi
'
