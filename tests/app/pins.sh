#!/usr/bin/env bash
# Pinned items with the real program: pin, pins and take-pin and their
# refusals; the shelf outlives the trim to Max_Hist, clear and a restart,
# and is kept with Keep_History=0 while the history is not.
set -euo pipefail
program=$1
source "$(dirname "${BASH_SOURCE[0]}")/run_program.sh"

# expect_pins TEXT: `pins` prints exactly TEXT (lines joined by |); a caption
# is the list box's, its first character the item's kind.
expect_pins() {
  local got
  got=$("$program" pins | paste -sd '|')
  [[ $got == "$1" ]] || failed "pins: expected '$1', got '$got'"
}

# refused EXPECTED-TEXT COMMAND...: exit 2 with the text on standard error.
refused() {
  local text=$1 rc=0
  shift
  "$program" "$@" >"$work/out" 2>"$work/stderr" || rc=$?
  [[ $rc == 2 ]] || failed "'$*' exited $rc, not 2"
  grep -q "$text" "$work/stderr" || failed "'$*' did not say '$text': $(cat "$work/stderr")"
}

d=$work/on
mkdir -p "$d"
printf '[Settings]\nMax_Hist=3\n' >"$d/Vellichorandium.ini"
copy 'alpha one'
start "$d"
wait_items history 1
expect_pins ''
"$program" pin || failed "pin failed"
expect_pins '1 :alpha one'
copy 'beta two'; copy 'gamma three'; copy 'delta four'
wait_items history 3 # alpha is trimmed from the history, not from the shelf
"$program" pin
"$program" pin # the same contents again: still one pin, on top
expect_pins '1 :delta four|2 :alpha one'

# take-pin takes an item the history no longer has.
"$program" take-pin 2 || failed "take-pin 2 failed"
for _ in $(seq 1 50); do [[ $(xclip -o -selection clipboard) == 'alpha one' ]] && break; sleep 0.1; done
[[ $(xclip -o -selection clipboard) == 'alpha one' ]] || failed "take-pin 2 did not put the pin on the clipboard"

refused 'no pinned item 3: there are 2 pinned items' take-pin 3
refused 'no pinned item 0' take-pin 0
refused "'take-pin' needs a number" take-pin
refused "needs a number, not 'x'" take-pin x

"$program" clear
wait_items history 0
refused 'no item is selected in the history' pin
expect_pins '1 :delta four|2 :alpha one'
sleep 0.5
stop
start "$d"
expect_pins '1 :delta four|2 :alpha one'
stop

# Keep_History=0: no store until something is pinned; then the shelf only.
d=$work/off
mkdir -p "$d"
printf '[Settings]\nKeep_History=0\n' >"$d/Vellichorandium.ini"
copy 'off one'
start "$d"
wait_items history 1
sleep 0.3
[[ ! -e $d/history.sqlite3 ]] || failed "Keep_History=0 made a store before a pin"
copy 'off two'
wait_items history 2
"$program" pin
sleep 0.5
stop
[[ -e $d/history.sqlite3 ]] || failed "the pin made no store"
copy 'off three'
start "$d"
wait_items history 1 # the clipboard only: the history is not kept
expect_pins '1 :off two'
stop

exit $fail
