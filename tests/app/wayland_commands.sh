#!/usr/bin/env bash
# Commands on a Wayland session: the program watches sway's clipboard
# (headless, data-control) and `vellichorandium trim` / `add` / `status` act on
# it, with wl-copy and wl-paste as the other programs. Windows stay on Xvfb.
set -euo pipefail
program=$1
rt=$(mktemp -d) mine=$(mktemp -d) work=$(mktemp -d)
sway_pid= prog_pid=
cleanup() {
  [[ -n $prog_pid ]] && kill "$prog_pid" 2>/dev/null
  [[ -n $sway_pid ]] && kill "$sway_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$rt" "$mine" "$work"
}
trap cleanup EXIT
fail=0
check() { # what expected actual
  if [[ $2 == "$3" ]]; then echo "ok: $1"; else echo "FAIL: $1: got '$3', expected '$2'"; fail=1; fi
}

# sway refuses to run as root.
printf 'exec sh -c "echo $WAYLAND_DISPLAY > %s/name"\n' "$rt" >"$rt/config"
as_user=()
if [[ $(id -u) == 0 ]]; then
  chown -R 65534:65534 "$rt"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
chmod 700 "$rt" "$mine"
XDG_RUNTIME_DIR=$rt WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
  "${as_user[@]}" sway -c "$rt/config" >"$rt/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 1 200); do [[ -s $rt/name ]] && break; sleep 0.05; done
[[ -s $rt/name ]] || { echo "sway did not start"; cat "$rt/sway.log"; exit 1; }
export WAYLAND_DISPLAY=$rt/$(cat "$rt/name") XDG_RUNTIME_DIR=$mine
unset DBUS_SESSION_BUS_ADDRESS

check "version" "clipboard: Wayland data-control" "$("$program" --version | tail -n1)"
"$program" --dir "$work" 2>"$work/stderr" & prog_pid=$!
for _ in $(seq 1 200); do "$program" status >/dev/null 2>&1 && break; sleep 0.05; done
status=$("$program" status) || true
check "running, nothing copied yet" "logging on, 0 history items, 0 paste-list items, full window" "$status"

# Without a portal (no session bus here) the start-up message says how to
# bind keys; it holds nothing up, and is closed here to keep the screen clean.
box=
for _ in $(seq 1 200); do box=$(xdotool search --onlyvisible --name '^Vellichorandium$' 2>/dev/null | head -n1) && [[ -n $box ]] && break; sleep 0.05; done
check "the start-up message is shown" yes "$([[ -n $box ]] && echo yes || echo no)"
for _ in $(seq 1 50); do
  [[ -n $box ]] || break
  xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
  xdotool search --onlyvisible --name '^Vellichorandium$' >/dev/null 2>&1 || break
  sleep 0.1
done

printf '  padded  ' | wl-copy
for _ in $(seq 1 200); do [[ $("$program" status) == *", 1 history item,"* ]] && break; sleep 0.05; done
check "the copy is captured" "logging on, 1 history item, 0 paste-list items, full window" "$("$program" status)"
"$program" trim; check "trim answers" 0 $?
check "the clipboard is trimmed" "padded" "$(wl-paste --no-newline)"
"$program" add; check "add answers" 0 $?
for _ in $(seq 1 200); do [[ $("$program" status) == *"1 paste-list item"* ]] && break; sleep 0.05; done
check "added to the paste-list" "1 paste-list item" "$("$program" status | grep -o '1 paste-list item')"
[[ $fail == 0 ]] || cat "$work/stderr"
exit $fail
