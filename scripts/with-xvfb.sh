#!/usr/bin/env bash
# Runs a command on a private Xvfb server (a display of its own, so tests that
# use the clipboard can run side by side). Options before the command:
#   --wm     also start openbox (stacking, close and minimize requests)
#   --tray   also start tint2 (a system tray)
#   (VELL_WM_LOG=FILE keeps the window manager's log, VELL_WM_DEBUG=1 makes it verbose)
set -euo pipefail
wm=0 tray=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --wm) wm=1; shift ;;
    --tray) tray=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do
  [[ -s "$tmp/display" ]] && break
  sleep 0.05
done
[[ -s "$tmp/display" ]] || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
if [[ $wm == 1 ]]; then
  openbox --sm-disable ${VELL_WM_DEBUG:+--debug} >"${VELL_WM_LOG:-$tmp/wm.log}" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi
if [[ $tray == 1 ]]; then
  tint2 >"$tmp/tray.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    xprop -root 2>/dev/null | grep -q '_NET_SYSTEM_TRAY' && break
    xdpyinfo >/dev/null 2>&1 && xwininfo -root -tree 2>/dev/null | grep -qi tint2 && break
    sleep 0.05
  done
fi
set +e
"$@"
rc=$?
exit $rc
