#!/usr/bin/env bash
# A command from process start to its effect: `vellichorandium trim` against
# the running program, timed from before the client starts until it has
# exited (it answers once the action has run), with the trimmed text then
# checked on the clipboard. Median and maximum of N runs (default 30), beside
# `vellichorandium --help` (start-up and exit alone), and whether the client
# opened any font or fontconfig file (strace, where installed).
# Usage: bench/command_latency.sh [runs]   (after scripts/build.sh; starts its own Xvfb)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-30}
exec "$root/scripts/with-xvfb.sh" -- bash -c '
  set -euo pipefail
  prog="'"$root"'/build/vellichorandium"
  export XDG_RUNTIME_DIR=$(mktemp -d); chmod 700 "$XDG_RUNTIME_DIR"
  work=$(mktemp -d); cd "$work"
  "$prog" & pid=$!
  trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf \"$work\" \"$XDG_RUNTIME_DIR\"" EXIT
  until "$prog" status >/dev/null 2>&1; do sleep 0.05; done
  median() { sorted=($(printf "%s\n" "$@" | sort -n)); echo "${sorted[$(( ${#sorted[@]} / 2 ))]}"; }
  ms() { echo "scale=1; $1 / 1000000" | bc; }
  trims=() helps=() bad=0
  count() { "$prog" status | sed -E "s/.*, ([0-9]+) history.*/\1/"; }
  for i in $(seq 1 '"$runs"'); do
    n=$(count)
    printf "  item %s  " "$i" | xclip -selection clipboard -i
    until [[ $(count) -gt $n ]]; do sleep 0.01; done
    t0=$(date +%s%N); "$prog" trim; t1=$(date +%s%N)
    trims+=($(( t1 - t0 )))
    [[ $(xclip -selection clipboard -o) == "item $i" ]] || bad=$((bad + 1))
    t0=$(date +%s%N); "$prog" --help >/dev/null; t1=$(date +%s%N)
    helps+=($(( t1 - t0 )))
  done
  max=$(printf "%s\n" "${trims[@]}" | sort -n | tail -1)
  echo "trim, start to effect (ms): median $(ms $(median "${trims[@]}")), max $(ms $max); effect missing in $bad of '"$runs"'"
  echo "--help, start to exit (ms): median $(ms $(median "${helps[@]}"))"
  if command -v strace >/dev/null; then
    fonts=$(strace -f -e trace=openat,open "$prog" status 2>&1 >/dev/null | grep -vE "\.so[.\"]" | grep -ciE "fonts|fontconfig|\.ttf|\.otf|\.pcf" || true)
    echo "font or fontconfig files opened by the client (libraries aside): $fonts"
  fi
'
