#!/usr/bin/env bash
# Runs a command next to a private headless sway (a Wayland compositor with
# data-control), so tests of the Wayland clipboard can run side by side.
# sway refuses to run as root, so it runs as nobody (uid 65534) in a runtime
# folder of its own; clients running as root reach its socket by full path.
# Options before the command:
#   --xwayland   also start sway's XWayland and export its DISPLAY (X11
#                clients must then run as the same user as sway)
# The command sees WAYLAND_DISPLAY (a full path), a private XDG_RUNTIME_DIR
# and TMPDIR (wl-copy leaves files behind), and no DISPLAY unless asked for.
# `$VELL_SWAY_RESTART` ends sway and starts a new one on the same socket, as
# a compositor that crashed and came back.
set -euo pipefail
user=65534

# Starts sway in the folder $1 and waits until it has told its socket's name.
start_sway() {
  local tmp=$1 run=$1/sway-run
  rm -f "$run/ready"
  local as_user=()
  if [[ $(id -u) -eq 0 ]]; then
    as_user=(setpriv --reuid=$user --regid=$user --clear-groups)
  fi
  env -i PATH="$PATH" HOME="$run" XDG_RUNTIME_DIR="$run" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as_user[@]}" sway --config "$run/config" >>"$tmp/sway.log" 2>&1 </dev/null &
  local pid=$!
  echo "$pid" >"$tmp/sway.pid"
  for _ in $(seq 1 200); do
    [[ -s "$run/ready" ]] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "sway did not start" >&2
  cat "$tmp/sway.log" >&2
  return 1
}

stop_sway() {
  local pid
  pid=$(cat "$1/sway.pid" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
}

if [[ ${1:-} == --restart ]]; then
  stop_sway "$2"
  start_sway "$2"
  exit
fi

xwayland=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --xwayland) xwayland=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
tmp=$(mktemp -d)
chmod 0711 "$tmp"
run="$tmp/sway-run"
mkdir -m 0700 "$run"
chown "$user:$user" "$run" 2>/dev/null || true
mkdir -m 0700 "$tmp/client-run" "$tmp/tmp"
cleanup() {
  stop_sway "$tmp"
  rm -rf "$tmp"
}
trap cleanup EXIT

xw=disable
[[ $xwayland == 1 ]] && xw=force
# The exec line runs once sway is up: it tells the socket's name (and the X
# display, when there is one) through a file, so no name is guessed.
cat >"$run/config" <<EOF
xwayland $xw
output HEADLESS-1 resolution 1280x1024
exec sh -c 'echo "\$WAYLAND_DISPLAY \${DISPLAY:-}" > "$run/ready.tmp" && mv "$run/ready.tmp" "$run/ready"'
EOF
chown "$user:$user" "$run/config" 2>/dev/null || true

start_sway "$tmp"
read -r name display <"$run/ready"
export WAYLAND_DISPLAY="$run/$name"
export XDG_RUNTIME_DIR="$tmp/client-run"
export TMPDIR="$tmp/tmp"
export VELL_SWAY_RESTART="$(cd "$(dirname "$0")" && pwd)/$(basename "$0") --restart $tmp"
unset DISPLAY QT_QPA_PLATFORM
if [[ $xwayland == 1 && -n $display ]]; then
  export DISPLAY="$display"
fi
set +e
"$@"
rc=$?
exit $rc
