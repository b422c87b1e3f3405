#!/usr/bin/env bash
# Launch to first capture against the toolkit's floor, in one run, and the
# memory each then holds idle.
# The clipboard holds a text, the program starts with a fresh --dir folder, and
# the clock (build/bench/startup_probe, which watches the X server's events
# rather than polling) stops when a window title carries the captured item's
# time. Interleaved with it, the floor (build/bench/qt_floor: a bare Qt Widgets
# window with a list view) is timed from launch to viewable (its window mapped):
# the goal's measure. The floor stops there before it paints, the program only
# after its first paint, so the floor is also timed to its first paint (its
# title changed once that paint is on the X server, qt_floor --painted): the
# like-for-like ratio, reported beside the goal's. For both: the main thread's
# CPU by then, and after 2 s of quiet the RSS and PSS from
# /proc/PID/smaps_rollup. Runs under dbus-run-session, as on any desktop.
# Medians of N runs each (default 9, at least 7), and the ratios.
# With --items N the program starts each time with a history store holding N
# items (written by build/bench/startup_store), as a history kept between runs.
# Usage: bench/startup.sh [--items N] [runs] [program]   (after scripts/build.sh;
# starts its own Xvfb; program defaults to build/vellichorandium)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
items=0
if [[ ${1:-} == --items ]]; then
  items=$2
  shift 2
fi
runs=${1:-9}
program=${2:-$root/build/vellichorandium}
probe=$root/build/bench/startup_probe
floor=$root/build/bench/qt_floor
store=$root/build/bench/startup_store
[[ -x $probe && -x $floor && -x $store ]] || { echo "build first: $probe, $floor and $store" >&2; exit 1; }
(( runs >= 7 )) || { echo "at least 7 runs" >&2; exit 2; }
exec "$root/scripts/with-xvfb.sh" -- dbus-run-session -- bash -c '
  set -euo pipefail
  probe=$1 floor=$2 program=$3 runs=$4 store=$5 items=$6
  printf "text present at launch" | xclip -selection clipboard -i
  ms=() cpu=() rss=() pss=() fms=() fcpu=() frss=() fpss=() pms=() pcpu=()
  for i in $(seq 1 "$runs"); do
    work=$(mktemp -d)
    (( items > 0 )) && "$store" "$work" "$items"
    read -r m c r p < <("$probe" 2000 "$program" --dir "$work")
    ms+=("$m"); cpu+=("$c"); rss+=("$r"); pss+=("$p")
    rm -rf "$work"
    read -r m c r p < <("$probe" 2000 --mapped "$floor")
    fms+=("$m"); fcpu+=("$c"); frss+=("$r"); fpss+=("$p")
    read -r m c r p < <("$probe" 0 --title "floor painted" "$floor" --painted)
    pms+=("$m"); pcpu+=("$c")
  done
  median() { printf "%s\n" "$@" | sort -n | awk "{v[NR]=\$1} END {print v[int((NR+1)/2)]}"; }
  ratio() { awk -v a="$1" -v b="$2" "BEGIN {printf \"%.2f\", a / b}"; }
  mib() { awk -v k="$1" "BEGIN {printf \"%.1f\", k / 1024}"; }
  echo "program, launch to first capture (ms): ${ms[*]}"
  echo "floor, launch to viewable (ms):        ${fms[*]}"
  echo "floor, launch to first paint (ms):     ${pms[*]}"
  echo "program, main-thread CPU by then (ms): ${cpu[*]}"
  echo "floor, main-thread CPU by then (ms):   ${fcpu[*]}"
  echo "floor, CPU by its first paint (ms):    ${pcpu[*]}"
  m=$(median "${ms[@]}") fm=$(median "${fms[@]}") c=$(median "${cpu[@]}") fc=$(median "${fcpu[@]}")
  pm=$(median "${pms[@]}") pc=$(median "${pcpu[@]}")
  r=$(median "${rss[@]}") fr=$(median "${frss[@]}") p=$(median "${pss[@]}") fp=$(median "${fpss[@]}")
  (( items > 0 )) && echo "the program started with $items items in its store"
  echo "medians of $runs:      program | floor | ratio"
  echo "  to capture/viewable: $m ms | $fm ms | $(ratio "$m" "$fm")"
  echo "  main-thread CPU:     $c ms | $fc ms | $(ratio "$c" "$fc")"
  echo "  idle RSS:            $(mib "$r") MiB | $(mib "$fr") MiB | $(ratio "$r" "$fr")"
  echo "  idle PSS:            $(mib "$p") MiB | $(mib "$fp") MiB | $(ratio "$p" "$fp")"
  echo "like for like, the floor to its first paint (not the goal'"'"'s measure):"
  echo "  to capture/painted:  $m ms | $pm ms | $(ratio "$m" "$pm")"
  echo "  main-thread CPU:     $c ms | $pc ms | $(ratio "$c" "$pc")"
' bash "$probe" "$floor" "$program" "$runs" "$store" "$items"
