#!/usr/bin/env bash
# The picker on a Wayland desktop, run under scripts/with-sway.sh: a keyboard
# of our own is plugged in before any window and kept; a Qt program of ours
# (a line edit printing its text) is the window the user works in. The
# program runs on native Wayland or on XWayland ($1) and has had keyboard
# input (its start-up notice closed with Enter) before `pick`.
# usage: wayland_picker.sh native|xwayland PROGRAM KEYBOARD TARGET
set -euo pipefail
where=$1 prog=$2 keyboard=$3 target=$4
work=$(mktemp -d)
pids=()
cleanup() {
  exec 3>&- || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work" ${user_dir:+"$user_dir"}
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- program's output:" >&2; cat "$work/prog.err" >&2 || true
  local swaydir; swaydir=$(dirname "$(dirname "$WAYLAND_DISPLAY")")
  kill -0 "$(cat "$swaydir/sway.pid")" 2>/dev/null || echo "--- sway has gone" >&2
  echo "--- sway's log:" >&2; tail -n 20 "$swaydir/sway.log" >&2 || true
  echo "--- the keyboard's:" >&2; tail -n 5 "$work/keys.out" "$work/keys.err" >&2 || true
  exit 1
}

SWAYSOCK=$(ls "$(dirname "$WAYLAND_DISPLAY")"/sway-ipc.*.sock | head -n1)
export SWAYSOCK
# What sway has focused: a Wayland window's app id, an X11 window's class.
focused() {
  swaymsg -t get_tree | jq -r '.. | objects | select(.focused? == true)
    | (.app_id // .window_properties.class // .name // "") ' | head -n1
}
wait_for() { # seconds, then a command
  local n=$(( $1 * 20 )); shift
  for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.05; done
  return 1
}
target_focused() { [[ $(focused) == vell_paste_target ]]; }
windows_of() { swaymsg -t get_tree | jq "[.. | objects | select(.pid? == $1 and (.type == \"con\" or .type == \"floating_con\"))] | length"; }
not_target_focused() { local f; f=$(focused); [[ -n $f && $f != vell_paste_target && $f != HEADLESS-1 ]]; }

mkfifo "$work/keys"
"$keyboard" <"$work/keys" >"$work/keys.out" 2>"$work/keys.err" &
pids+=($!)
exec 3>"$work/keys"
wait_for 10 grep -q ready "$work/keys.out" || fail "the keyboard did not plug in"
answers=0
press() { # one line for the keyboard; waits for its answer
  echo "$1" >&3
  answers=$((answers + 1))
  answered() { [[ $(grep -c -E 'done|failed' "$work/keys.out") -ge $answers ]]; }
  wait_for 10 answered || fail "keyboard stuck on '$1'"
  grep -E 'done|failed' "$work/keys.out" | tail -n1 | grep -q done || fail "keyboard could not type '$1'"
}

QT_QPA_PLATFORM=wayland "$target" >"$work/target.out" 2>/dev/null &
pids+=($!)
wait_for 10 target_focused || fail "the target window did not get the focus"

data=$work/data
as_user=(env)
if [[ $where == xwayland ]]; then
  platform=xcb
  [[ -n ${DISPLAY:-} ]] || fail "no XWayland display"
  # XWayland lets in the compositor's user only: the program runs as that
  # user (and so do its commands, which the socket takes from it only).
  if [[ $(id -u) -eq 0 ]]; then
    user_dir=$(mktemp -d /tmp/vell-xwayland.XXXXXX)
    chmod 0711 "$user_dir"
    mkdir -m 0700 "$user_dir/run" "$user_dir/home" "$user_dir/data"
    chown 65534:65534 "$user_dir/run" "$user_dir/home" "$user_dir/data"
    data=$user_dir/data
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$user_dir/home" XDG_RUNTIME_DIR="$user_dir/run")
  fi
else
  platform=wayland
  unset DISPLAY
  mkdir "$data"
fi
run() { "${as_user[@]}" QT_QPA_PLATFORM=$platform "$prog" --dir "$data" "$@"; }
"${as_user[@]}" QT_QPA_PLATFORM=$platform "$prog" --dir "$data" >"$work/prog.out" 2>"$work/prog.err" &
pids+=($!)
wait_for 10 run status >/dev/null || fail "the program did not start"
# Its windows come up and one of them has the keyboard: Enter closes the
# notice, then the user goes back to the target.
wait_for 10 not_target_focused || fail "no window of the program took the focus"
sleep 0.5
windows_at_first=$(windows_of "${pids[2]}")
[[ $windows_at_first -ge 2 ]] || fail "expected the window and the notice, saw $windows_at_first windows"
press "key Return"
swaymsg '[app_id="vell_paste_target"] focus' >/dev/null
wait_for 10 target_focused || fail "the target did not take the focus back"

has_items() { [[ $(run status 2>/dev/null) == *", $1 history item"* ]]; }
wl-copy "alpha one"
wait_for 10 has_items 1 || fail "the first copy was not captured"
wl-copy "bravo two"
wait_for 10 has_items 2 || fail "the second copy was not captured"

pick() { # filter, the item that must be taken; then a token the compositor never gave
  XDG_ACTIVATION_TOKEN=$3 run pick || fail "pick failed"
  wait_for 5 not_target_focused || fail "the picker did not take the focus"
  press "type $1"
  press "key Return"
  wait_for 5 bash -c "[[ \$(wl-paste --no-newline) == '$2' ]]" || fail "'$2' is not on the clipboard: $(wl-paste)"
  wait_for 5 target_focused || fail "the focus did not go back to the target"
}
typed() { grep -v '^ready$' "$work/target.out" || true; }

# Paste after pick off: the item is taken, the target gets none of the keys.
pick alpha "alpha one" "a-token-from-another-desktop"
sleep 0.5
[[ -z $(typed) ]] || fail "the target received keys: $(typed)"

# Again with paste after pick on: the program ends, the setting is written,
# and it starts once more (its notice is not shown a second time).
prog_pid=${pids[2]}
kill -TERM "$prog_pid"
wait_for 10 bash -c "! kill -0 $prog_pid 2>/dev/null" || fail "the program did not end"
ini=$(ls "$data"/*.ini)
grep -qi '^Hotkey_Notice=0' "$ini" || fail "the notice was not remembered: $(cat "$ini")"
"${as_user[@]}" sed -i 's/^\[Settings\]$/[Settings]\nPaste_After_Pick=1/' "$ini"
grep -q '^Paste_After_Pick=1' "$ini" || fail "no [Settings] section in $(cat "$ini")"
"${as_user[@]}" QT_QPA_PLATFORM=$platform "$prog" --dir "$data" >"$work/prog.out" 2>"$work/prog2.err" &
pids+=($!)
wait_for 10 run status >/dev/null || fail "the program did not start again"
wait_for 5 grep -q "hotkeys are not available" "$work/prog2.err" || fail "the notice is not on standard error"
sleep 0.5
[[ $(windows_of "${pids[3]}") == $((windows_at_first - 1)) ]] \
  || fail "the notice came up again: $(windows_of "${pids[3]}") windows, $windows_at_first at the first start"
swaymsg '[app_id="vell_paste_target"] focus' >/dev/null
wait_for 10 target_focused || fail "the target did not take the focus back"
count() { run status 2>/dev/null | sed -n 's/.*, \([0-9]*\) history item.*/\1/p'; }
before=$(count)
wl-copy "charlie three"
grows() { [[ $(count) -gt $before ]]; }
wait_for 10 grows || fail "the copy was not captured after the new start"

pick charlie "charlie three" ""
wait_for 5 bash -c "grep -qx 'charlie three' '$work/target.out'" || fail "the target did not get the paste: $(typed)"
[[ $(typed) == "charlie three" ]] || fail "the target got more than the paste: $(typed)"
echo "PASS ($where)"
