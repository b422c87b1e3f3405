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

# What is missing is said: the protocol a compositor lacks, the X server that
# cannot be reached (Qt would abort on it).
bare=$2 brt=$(mktemp -d)
(sleep 30 | XDG_RUNTIME_DIR=$brt "$bare" >"$brt/name") &
bare_pid=$!
for _ in $(seq 1 100); do [[ -s $brt/name ]] && break; sleep 0.05; done
check "compositor without data-control, no X server" \
  "clipboard: none (the Wayland compositor offers no data-control protocol (ext-data-control-v1 or wlr-data-control-unstable-v1) and no X server (DISPLAY))" \
  "$(env -u DISPLAY WAYLAND_DISPLAY="$brt/$(cat "$brt/name")" "$program" --version | tail -n1)"
check "compositor without data-control, X server" "clipboard: X11" \
  "$(WAYLAND_DISPLAY="$brt/$(cat "$brt/name")" "$program" --version | tail -n1)"
kill "$bare_pid" 2>/dev/null || true
check "X server that cannot be reached" \
  "clipboard: none (no Wayland display (WAYLAND_DISPLAY) and the X server at DISPLAY=:77 cannot be reached)" \
  "$(env -u WAYLAND_DISPLAY DISPLAY=:77 "$program" --version 2>/dev/null | tail -n1)"
rm -rf "$brt"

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
