#!/usr/bin/env bash
# --version names the clipboard the program would use: X11 on an X server, and
# Wayland data-control where the compositor offers it (sway, headless).
set -euo pipefail
program=$1
rt=$(mktemp -d)
sway_pid=
cleanup() { [[ -n $sway_pid ]] && kill "$sway_pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$rt"; }
trap cleanup EXIT
fail=0
check() { # what expected actual
  if [[ $2 == "$3" ]]; then echo "ok: $1"; else echo "FAIL: $1: got '$3', expected '$2'"; fail=1; fi
}

check "X server only" "clipboard: X11" "$(WAYLAND_DISPLAY= "$program" --version | tail -n1)"

# sway refuses to run as root.
printf 'exec sh -c "echo $WAYLAND_DISPLAY > %s/name"\n' "$rt" >"$rt/config"
as_user=()
if [[ $(id -u) == 0 ]]; then
  chown -R 65534:65534 "$rt"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
chmod 700 "$rt"
XDG_RUNTIME_DIR=$rt WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
  "${as_user[@]}" sway -c "$rt/config" >"$rt/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 1 200); do [[ -s $rt/name ]] && break; sleep 0.05; done
[[ -s $rt/name ]] || { echo "sway did not start"; cat "$rt/sway.log"; exit 1; }
display=$rt/$(cat "$rt/name")

check "sway offers data-control" "clipboard: Wayland data-control" \
  "$(WAYLAND_DISPLAY=$display "$program" --version | tail -n1)"
check "no compositor behind WAYLAND_DISPLAY" "clipboard: X11" \
  "$(WAYLAND_DISPLAY=$rt/no-such-display "$program" --version | tail -n1)"
exit $fail
