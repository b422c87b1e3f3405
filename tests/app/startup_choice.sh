#!/usr/bin/env bash
# The clipboard back end chosen at start-up, as --version tells it and as the
# running program uses it, and the refusal to start where no clipboard can be
# watched. Usage: startup_choice.sh PROGRAM EXPECTED, where EXPECTED is the
# back end's name or "none".
set -uo pipefail
program=$1 expected=$2
if [[ $expected == none ]]; then
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1 >/dev/null)
  rc=$?
  [[ $rc -ne 0 ]] || { echo "started without any display (exit 0)"; exit 1; }
  grep -q "no clipboard can be watched" <<<"$err" || { echo "unclear message: $err"; exit 1; }
  # An X server that cannot be reached: one line of our own and status 1, not Qt's abort.
  err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:77 "$program" 2>&1 >/dev/null)
  rc=$?
  [[ $rc -eq 1 ]] || { echo "unreachable DISPLAY: exit $rc: $err"; exit 1; }
  [[ $(wc -l <<<"$err") -eq 1 ]] && grep -q "DISPLAY=:77 cannot be reached" <<<"$err" ||
    { echo "unreachable DISPLAY said: $err"; exit 1; }
  exit 0
fi
out=$("$program" --version) || { echo "--version failed"; exit 1; }
grep -qx "clipboard: $expected" <<<"$out" || { echo "expected clipboard: $expected, got: $out"; exit 1; }

# The running program reports its choice under its logging category, and on
# Wayland its clipboard connects to the compositor.
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$work"' EXIT
QT_LOGGING_RULES="vell.clipboard=true;vell.wayland=true" "$program" --dir "$work" >"$work/out" 2>&1 &
pid=$!
want="clipboard: $expected"
[[ $expected == "Wayland data-control" ]] && want="connected to the Wayland compositor"
for _ in $(seq 1 100); do
  grep -q "$want" "$work/out" && exit 0
  sleep 0.05
done
echo "the running program did not log: $want"
cat "$work/out"
exit 1
