#!/usr/bin/env bash
# The session manager (ours, speaking XSMP) asks for the program's data before
# a logout: it writes the settings and the exit dump and keeps running, also
# when the logout is cancelled. The session's end then quits it, full window
# and all, with the newest history saved.
set -euo pipefail
program=$1 manager=$2
work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/xclip_copy.sh"
# Waits for a line from the session manager.
expect() {
  local line
  while IFS= read -r -t 30 line <&"${sm[0]}"; do
    [[ $line == "$1" ]] && return 0
  done
  failed "the session manager never saw: $1"
  return 1
}
dump=$work/d/LASTCLOSE.Vellichorandium

coproc sm { exec "$manager"; }
IFS= read -r -t 10 ids <&"${sm[0]}" || { echo "FAIL: no session manager"; exit 1; }
copy 'at start'
(cd / && SESSION_MANAGER=$ids exec "$program" --dir "$work/d") & pid=$!
expect registered
expect saved || true
for _ in $(seq 1 300); do xdotool search --name 'Vellichorandium v1.2' >/dev/null 2>&1 && break; sleep 0.1; done
sleep 0.5
copy 'first item'
sleep 1.5

# A logout asks for the data, then is cancelled: saved, still running.
echo save >&"${sm[1]}"
expect saved
grep -q 'first item' "$dump" 2>/dev/null || failed "no exit dump on the commit request"
grep -q '^\[Settings\]' "$work/d/Vellichorandium.ini" 2>/dev/null || failed "no settings on the commit request"
echo cancel >&"${sm[1]}"
sleep 1
kill -0 "$pid" 2>/dev/null || failed "the commit request ended the program"

# The next logout goes through: the session's end quits, from the full window.
copy 'second item'
sleep 1.5
kill -0 "$pid" 2>/dev/null || failed "the program ended before the session did"
echo save >&"${sm[1]}"
expect saved
echo die >&"${sm[1]}"
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  failed "still running 30 s after the session ended"
else
  rc=0; wait "$pid" || rc=$?
  [[ $rc == 0 ]] || failed "exit status $rc at the session's end"
fi
pid=
grep -q 'second item' "$dump" 2>/dev/null || failed "the exit dump lacks the newest item"

[[ $fail == 0 ]] && echo "session end: passed" || { echo "session end: failed"; exit 1; }
