#!/usr/bin/env bash
# Writes app/startup_order.txt: the program's functions that the start, the
# first capture, the store's open and restore and 3 s of idle run, as the
# linker's section names, so the link puts them side by side and the idle
# program keeps fewer of its code pages resident (the kernel maps a file's
# pages 64 KiB at a time around each fault). Taken from two real starts under
# callgrind, two with an empty history and one with 2,048 stored items.
# A stale list only costs memory: sections it names that no longer exist are
# ignored, new ones go after it.
# Usage: scripts/startup_order.sh [build dir]   (after scripts/build.sh;
# starts its own Xvfb and session bus; takes a minute or two)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
program=$build/vellichorandium
store=$build/bench/startup_store
[[ -x $program && -x $store ]] || { echo "build first: $program and $store" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "needs valgrind" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$root/scripts/with-xvfb.sh" -- dbus-run-session -- bash -c '
  set -euo pipefail
  program=$1 store=$2 out=$3
  printf "text present at launch" | xclip -selection clipboard -i
  run=0
  # Twice empty: what a run may or may not do (a timer, a late reply) is in
  # more of them.
  for items in 0 0 2048; do
    run=$((run + 1))
    work=$(mktemp -d)
    (( items > 0 )) && "$store" "$work" "$items"
    valgrind --tool=callgrind --demangle=no --callgrind-out-file="$out/cg.$run" \
      "$program" --dir "$work" >/dev/null 2>"$out/log.$run" & pid=$!
    # The first capture is in the title once the start is over.
    for _ in $(seq 1 600); do
      xdotool search --name "^[0-9]+:[0-9]{2}:[0-9]{2}, " >/dev/null 2>&1 && break
      sleep 0.2
    done
    sleep 6 # the store opened (and read), then idle
    callgrind_control --dump "$pid" >/dev/null
    for _ in $(seq 1 100); do
      ls "$out/cg.$run".* >/dev/null 2>&1 && break
      sleep 0.2
    done
    kill -KILL "$pid"; wait "$pid" 2>/dev/null || true
    rm -rf "$work"
  done
' bash "$program" "$store" "$out"
# Each function of the program's own file that ran, once, as the sections
# -ffunction-sections puts it in (a cold part runs from .text.unlikely).
cat "$out"/cg.* | awk -v exe="$program" '
  # Names are given once, at their first use in any of these lines.
  /^c?ob=/ {
    id = $1; sub(/^c?ob=/, "", id)
    if ($2 != "") ob[id] = $2
    if ($1 ~ /^ob=/) cur = ob[id]
    next
  }
  /^c?fn=/ {
    id = $1; sub(/^c?fn=/, "", id)
    if ($2 != "") fn[id] = $2
    if ($1 ~ /^fn=/ && cur == exe) print fn[id]
  }' | sort -u >"$out/ran"
# A constructor's or destructor's complete-object name is an alias of the base
# one, whose name the section carries: every name at a function's address.
nm --defined-only "$program" | awk -v ran="$out/ran" '
  BEGIN { while ((getline line < ran) > 0) want[line] = 1 }
  $2 ~ /^[tTwW]$/ { names[$1] = names[$1] " " $3; if ($3 in want) hit[$1] = 1 }
  END { for (a in hit) { k = split(names[a], n, " "); for (i = 1; i <= k; i++) print n[i] } }' | sort -u | awk '
  /\.cold$/ { base = $0; sub(/\.cold$/, "", base); print ".text.unlikely." base; next }
  # A this-adjusting thunk sits in its function'"'"'s section.
  /^_ZT[hv]/ { base = $0; sub(/^_ZTh[0-9]+_|^_ZTv[0-9]+_n[0-9]+_/, "_Z", base); print ".text." base; next }
  { print ".text." $0; print ".text.startup." $0; print ".text.hot." $0 }' >"$root/app/startup_order.txt"
echo "$(grep -c '^\.text\.startup\.' "$root/app/startup_order.txt") functions in app/startup_order.txt"
