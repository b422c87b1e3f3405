#!/usr/bin/env bash
# Where the idle memory is: the program's and the floor's /proc/PID/smaps side
# by side, RSS summed by mapping (a file's code and data together; [heap];
# other anonymous memory), 3 s after the start as bench/startup.sh measures,
# then again for the program after it was used: a few captures, the picker
# opened and closed, the full window shown. A cut that the first use undoes
# shows in the second column.
# Usage: bench/idle_smaps.sh [program]   (after scripts/build.sh; starts its own
# Xvfb and session bus; program defaults to build/vellichorandium, the floor to
# build/bench/qt_floor or $FLOOR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/vellichorandium}
floor=${FLOOR:-$root/build/bench/qt_floor}
[[ -x $program && -x $floor ]] || { echo "build first: $program and $floor" >&2; exit 1; }
exec "$root/scripts/with-xvfb.sh" -- dbus-run-session -- bash -c '
  set -euo pipefail
  export LC_ALL=C
  program=$1 floor=$2
  out=$(mktemp -d) work=$(mktemp -d)
  trap "rm -rf \"$out\" \"$work\"" EXIT
  # KiB of RSS by mapping: a file by its base name, anonymous memory by kind.
  by_mapping() {
    awk "
      /^[0-9a-f]+-[0-9a-f]+ / {
        name = (NF >= 6) ? \$6 : \"other anonymous\"
        if (name ~ /^\\//) { n = split(name, p, \"/\"); name = p[n] }
        next
      }
      /^Rss:/ { rss[name] += \$2 }
      END { for (n in rss) if (rss[n] > 0) print n \"\t\" rss[n] }
    " "/proc/$1/smaps" | sort
  }
  total() { awk "/^Rss:/ {print \$2}" "/proc/$1/smaps_rollup"; }
  threads() { ls "/proc/$1/task" | wc -l; }
  printf "text present at launch" | xclip -selection clipboard -i
  "$program" --dir "$work" >/dev/null 2>&1 & pid=$!
  "$floor" >/dev/null 2>&1 & fpid=$!
  sleep 3
  by_mapping "$pid" >"$out/program"
  by_mapping "$fpid" >"$out/floor"
  echo "idle: program $(total "$pid") KiB in $(threads "$pid") threads, floor $(total "$fpid") KiB in $(threads "$fpid") threads"
  kill "$fpid"
  for i in 1 2 3 4 5; do
    printf "copied text %s" "$i" | xclip -selection clipboard -i
    sleep 0.3
  done
  "$program" pick >/dev/null
  sleep 0.5
  xdotool key Escape
  "$program" show >/dev/null
  sleep 0.5
  "$program" toggle >/dev/null
  sleep 3
  by_mapping "$pid" >"$out/used"
  echo "after use: program $(total "$pid") KiB in $(threads "$pid") threads"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  join -t "	" -a1 -a2 -e0 -o 0,1.2,2.2 "$out/program" "$out/floor" |
    join -t "	" -a1 -a2 -e0 -o 0,1.2,1.3,2.2 - "$out/used" |
    awk -F "\t" "{ d = \$2 - \$3; if (d != 0 || \$4 != \$2) printf \"%d\t%-40s %8d %8d %8d %8d\n\", d, \$1, \$2, \$3, d, \$4 }" |
    sort -t "	" -k1,1nr | cut -f2- |
    (printf "%-40s %8s %8s %8s %8s\n" "mapping (KiB)" program floor more "used"; cat)
' bash "$program" "$floor"
