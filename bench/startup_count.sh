#!/usr/bin/env bash
# The start counted rather than timed, so that a busy machine does not move
# it: instructions (callgrind, all threads, the dynamic loader included) from
# launch to the first capture in the program's title, and from launch to
# viewable for the floor (build/bench/qt_floor), the goal's measure, and for
# the floor again to its first paint (qt_floor --painted retitles its window
# then), the like-for-like one, as the program's capture follows its first
# paint; the dynamic loader's
# relocations and symbol lookups (LD_DEBUG=statistics) for both.
# Usage: bench/startup_count.sh [--items N] [program]
#   --items N: the program starts with a store holding N items (as startup.sh)
# Keeps the callgrind profiles in $VELL_COUNT_KEEP if set (for callgrind_annotate).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/vellichorandium
items=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --items) items=$2; shift 2 ;;
    *) program=$1; shift ;;
  esac
done
floor=$root/build/bench/qt_floor
[[ -x $program && -x $floor ]] || { echo "build first: $program and $floor" >&2; exit 1; }
exec "$root/scripts/with-xvfb.sh" -- dbus-run-session -- bash -c '
  set -euo pipefail
  root=$1 floor=$2 program=$3 items=$4
  keep=${VELL_COUNT_KEEP:-}
  printf "text present at launch" | xclip -selection clipboard -i
  out=$(mktemp -d)
  trap "rm -rf \"$out\"" EXIT
  work=$(mktemp -d "$out/dir.XXXX")
  if (( items > 0 )); then "$root/build/bench/startup_store" "$work" "$items"; fi
  # Started under callgrind; the profile is dumped once the window says it is
  # ready, then the process is ended (its exit is not counted).
  count() {
    local name=$1 ready=$2; shift 2
    valgrind --tool=callgrind --callgrind-out-file="$out/$name.%p" "$@" >/dev/null 2>&1 &
    local pid=$! i
    for i in $(seq 1 1200); do
      if eval "$ready"; then break; fi
      sleep 0.05
    done
    callgrind_control -d "$pid" >/dev/null
    sleep 0.5
    kill "$pid"; wait "$pid" 2>/dev/null || true
    local f; f=$(ls "$out/$name".*.1 2>/dev/null | head -1)
    [[ -n $keep && -n $f ]] && cp "$f" "$keep/$name.callgrind"
    awk "/^summary:/ {print \$2}" "$f"
  }
  captured="xdotool search --name \"^[0-9]+:[0-9]{2}:[0-9]{2}, \" >/dev/null 2>&1"
  shown="xdotool search --onlyvisible --name \"^floor\$\" >/dev/null 2>&1"
  pi=$(count program "$captured" "$program" --dir "$work")
  fi=$(count floor "$shown" "$floor")
  painted="xdotool search --name \"^floor painted\$\" >/dev/null 2>&1"
  fpi=$(count floorpainted "$painted" "$floor" --painted)
  # The loader alone: how many relocations and lookups before main.
  loader() {
    timeout 5 env LD_DEBUG=statistics LD_DEBUG_OUTPUT="$out/ld" "$@" >/dev/null 2>&1 || true
    cat "$out"/ld.* | awk "/number of relocations:/ && !r {r=\$NF} /relative relocations/ && !rr {rr=\$NF} END {print r, rr}"
    rm -f "$out"/ld.*
  }
  read -r pr prr < <(loader "$program" --version)
  read -r fr frr < <(loader "$floor" --version-not-an-option)
  ratio() { awk -v a="$1" -v b="$2" "BEGIN {printf \"%.2f\", a / b}"; }
  echo "                                  program | floor | ratio"
  echo "instructions to capture/viewable: $pi | $fi | $(ratio "$pi" "$fi")"
  echo "the same, floor to first paint:   $pi | $fpi | $(ratio "$pi" "$fpi")"
  echo "loader relocations (--version):   $pr | $fr"
  echo "loader relative relocations:      $prr | $frr"
' bash "$root" "$floor" "$program" "$items"
