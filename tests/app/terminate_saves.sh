#!/usr/bin/env bash
# The program ended by SIGTERM (a logout, `kill`) saves like Quit: the
# settings file and, after a new capture, the exit dump, owner-only.
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'at start' | xclip -selection clipboard -i
"$program" & pid=$!
for _ in $(seq 1 100); do xdotool search --name 'Vellichorandium v1.2' >/dev/null 2>&1 && break; sleep 0.05; done
sleep 0.3
printf 'new item' | xclip -selection clipboard -i
for _ in $(seq 1 100); do xdotool search --name 'OK!|Vellichorandium v1.2 . Vellichorandium' >/dev/null 2>&1 && break; sleep 0.05; done
sleep 0.5
kill -TERM "$pid"
wait "$pid"
fail=0
[[ -f Vellichorandium.ini ]] && grep -q '^\[Settings\]' Vellichorandium.ini || { echo "FAIL: no settings written"; fail=1; }
[[ -f LASTCLOSE.Vellichorandium ]] || { echo "FAIL: no exit dump"; fail=1; }
if [[ -f LASTCLOSE.Vellichorandium ]]; then
  [[ $(stat -c %a LASTCLOSE.Vellichorandium) == 600 ]] || { echo "FAIL: exit dump readable by others"; fail=1; }
  grep -q 'new item' LASTCLOSE.Vellichorandium || { echo "FAIL: exit dump lacks the new item"; fail=1; }
fi
[[ $fail == 0 ]] && echo "terminate: 1 passed, 0 failed" || { echo "terminate: 0 passed, 1 failed"; exit 1; }
