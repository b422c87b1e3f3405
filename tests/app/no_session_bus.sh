#!/usr/bin/env bash
# Without a session bus (no DBUS_SESSION_BUS_ADDRESS, nothing at
# $XDG_RUNTIME_DIR/bus) the program starts none: libdbus would run dbus-launch,
# which leaves a dbus-daemon behind. Every program it runs is seen through
# strace; a stand-in dbus-launch first on PATH (libdbus falls back to the PATH
# where /usr/bin/dbus-launch is missing) records a call without starting a bus.
# Usage (on an X server): no_session_bus.sh PROGRAM
set -uo pipefail
program=$1
command -v strace >/dev/null || { echo "strace is missing (scripts/setup.sh)"; exit 1; }
strace -f -qq -o /dev/null true 2>/dev/null || { echo "SKIP: processes cannot be traced here"; exit 77; }
work=$(mktemp -d)
pid=
cleanup() { [[ -n $pid ]] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/bin" "$work/rt" "$work/d"
chmod 700 "$work/rt"
printf '#!/bin/sh\necho "$0 $*" >>%q\nexit 1\n' "$work/launched" >"$work/bin/dbus-launch"
chmod +x "$work/bin/dbus-launch"
no_bus=(env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/rt" PATH="$work/bin:$PATH")
bus_started() { # trace file: a bus program was run, or the stand-in was called
  grep -E 'execve\("[^"]*/dbus-(launch|daemon)"' "$1" | grep -qv ENOENT || [[ -s $work/launched ]]
}

# The watch itself: a libdbus client without a bus is seen asking for one.
if [[ ! -e /usr/bin/dbus-launch ]] && command -v dbus-send >/dev/null; then
  "${no_bus[@]}" strace -f -qq -e trace=execve -o "$work/control" \
    dbus-send --session --dest=org.freedesktop.DBus / org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
  bus_started "$work/control" || { echo "FAIL: the watch did not see dbus-send ask for a bus"; cat "$work/control"; exit 1; }
  rm -f "$work/launched"
fi

printf 'no bus here' | xclip -selection clipboard -i
"${no_bus[@]}" QT_LOGGING_RULES="vell.session.debug=true" \
  strace -f -qq -e trace=execve -o "$work/trace" "$program" --dir "$work/d" >"$work/out" 2>&1 &
strace_pid=$!
fail=0
status=
# The socket may answer before the first capture is in: asked until it is.
for _ in $(seq 1 100); do
  status=$("${no_bus[@]}" "$program" status 2>/dev/null)
  [[ $status == "logging on, 1 history item"* ]] && break
  sleep 0.1
done
[[ $status == "logging on, 1 history item"* ]] || { echo "FAIL: the program did not start and capture: '$status'"; fail=1; }
# The window with its lists is up (the accessibility bridge asked for the bus then).
pid=$(awk 'NR==1 {print $1}' "$work/trace")
"${no_bus[@]}" "$program" toggle >/dev/null 2>&1
"${no_bus[@]}" "$program" toggle >/dev/null 2>&1
sleep 0.5
kill "$pid" 2>/dev/null
wait "$strace_pid"
pid=
if bus_started "$work/trace"; then
  echo "FAIL: a bus was asked for:"; grep -E 'dbus-' "$work/trace"; cat "$work/launched" 2>/dev/null; fail=1
fi
n=$(grep -c "no session bus" "$work/out")
[[ $n == 1 ]] || { echo "FAIL: 'no session bus' said $n times, not once:"; cat "$work/out"; fail=1; }
[[ $fail == 0 ]] && echo "ok: no bus started, said once"
exit $fail
