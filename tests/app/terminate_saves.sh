#!/usr/bin/env bash
# The program ended by SIGTERM (a logout, `kill`) saves like Quit: the
# settings file and, after a new capture, the exit dump, owner-only; both in
# the folders it was given (--dir) or the user's own ones.
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/xclip_copy.sh"

# Runs the program with the given arguments from /, copies, and ends it.
run_and_term() {
  copy 'at start'
  (cd / && exec "$program" "$@") & pid=$!
  for _ in $(seq 1 300); do xdotool search --name 'Vellichorandium v1.2' >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 0.3
  copy 'new item'
  for _ in $(seq 1 100); do xdotool search --name 'OK!|Vellichorandium v1.2 . Vellichorandium' >/dev/null 2>&1 && break; sleep 0.05; done
  sleep 0.5
  kill -TERM "$pid"
  wait "$pid"
}

# settings folder, data folder
check_saved() {
  local ini=$1/Vellichorandium.ini dump=$2/LASTCLOSE.Vellichorandium
  [[ -f $ini ]] && grep -q '^\[Settings\]' "$ini" || failed "no settings written to $ini"
  [[ -f $dump ]] || { failed "no exit dump in $2"; return; }
  [[ $(stat -c %a "$dump") == 600 ]] || failed "exit dump readable by others"
  grep -q 'new item' "$dump" || failed "exit dump lacks the new item"
}

run_and_term --dir "$work/portable"
check_saved "$work/portable" "$work/portable"

# No XDG variables: under $HOME, folders made owner-only, nothing left in the working folder.
mkdir "$work/home"
(unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_RUNTIME_DIR; export HOME=$work/home; run_and_term)
check_saved "$work/home/.config/vellichorandium" "$work/home/.local/share/vellichorandium"
for d in .config .config/vellichorandium .local .local/share .local/share/vellichorandium; do
  [[ $(stat -c %a "$work/home/$d") == 700 ]] || failed "$d is not owner-only"
done
[[ ! -e /Vellichorandium.ini ]] || failed "settings written to the working folder"

# Ends on SIGTERM within a bound however long it runs; the program's standard
# error goes to the given file.
start() {
  local err=$1; shift
  copy 'at start'
  (cd / && exec "$program" "$@" 2>"$err") & pid=$!
  for _ in $(seq 1 300); do xdotool search --name 'Vellichorandium v1.2' >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 0.3
  copy 'new item'
  for _ in $(seq 1 100); do xdotool search --name 'OK!|Vellichorandium v1.2 . Vellichorandium' >/dev/null 2>&1 && break; sleep 0.05; done
  sleep 0.5
}
term_and_wait() {
  kill -TERM "$pid"
  for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    failed "$1: still running 30 s after SIGTERM"
    kill -KILL "$pid"
  fi
  local rc=0
  wait "$pid" || rc=$?
  [[ $rc == 0 ]] || failed "$1: exit status $rc"
}

# An exit dump that cannot be written (a folder in its place): said on
# standard error, never in a message box, and saved beside the data folder,
# else in the temp folder.
mkdir -p "$work/full/data/LASTCLOSE.Vellichorandium"
start "$work/full/err" --dir "$work/full/data"
term_and_wait "failed exit dump"
grep -q 'Save on exit error!.*LASTCLOSE.Vellichorandium' "$work/full/err" || failed "exit failure not on standard error"
rescued=$work/full/LASTCLOSE.rescued.Vellichorandium
grep -q 'new item' "$rescued" 2>/dev/null || failed "no rescued exit dump beside the data folder"
[[ $(stat -c %a "$rescued" 2>/dev/null) == 600 ]] || failed "rescued dump readable by others"
grep -qF "saved to $rescued" "$work/full/err" || failed "the rescued dump's place is not said"
grep -q '^\[Settings\]' "$work/full/data/Vellichorandium.ini" || failed "settings not written beside the failed dump"

mkdir -p "$work/tmp" "$work/full2/LASTCLOSE.rescued.Vellichorandium" "$work/full2/data/LASTCLOSE.Vellichorandium"
TMPDIR=$work/tmp start "$work/full2/err" --dir "$work/full2/data"
term_and_wait "failed exit dump and rescue"
# There under a name nobody could foresee, owner-only, and said on standard error.
rescued=$(ls "$work/tmp"/LASTCLOSE.rescued.??????.Vellichorandium 2>/dev/null | head -n1)
if [[ -z $rescued ]]; then
  failed "no rescued exit dump in the temp folder: $(ls "$work/tmp")"
else
  grep -q 'new item' "$rescued" || failed "the rescued exit dump in the temp folder lacks the new item"
  [[ $(stat -c %a "$rescued") == 600 ]] || failed "rescued dump in the temp folder readable by others"
  grep -qF "saved to $rescued" "$work/full2/err" || failed "the temp folder dump's name is not said"
fi

# A message box already open (a manual save that failed) does not hold the end.
mkdir -p "$work/boxed/MANUAL.Vellichorandium"
start "$work/boxed.err" --dir "$work/boxed"
"$program" save >/dev/null 2>&1 || true
for _ in $(seq 1 100); do xdotool search --name '^Vellichorandium$' >/dev/null 2>&1 && break; sleep 0.1; done
term_and_wait "a message box open"
grep -q 'new item' "$work/boxed/LASTCLOSE.Vellichorandium" 2>/dev/null || failed "no exit dump with a message box open"

# --dir naming a file: exit 2 with a message, before any window.
touch "$work/file"
set +e
msg=$("$program" --dir "$work/file" 2>&1 >/dev/null); rc=$?
set -e
[[ $rc == 2 ]] || failed "--dir on a file exited $rc"
[[ $msg == *"$work/file/"* ]] || failed "--dir on a file said: $msg"

# --help names the folders a run would use; --dir without a folder is bad usage.
help=$(HOME=$work/h XDG_CONFIG_HOME=$work/c XDG_DATA_HOME=$work/d XDG_RUNTIME_DIR=$work/r "$program" --help)
for p in "$work/c/vellichorandium/Vellichorandium.ini" "$work/d/vellichorandium/" "$work/r/vellichorandium/tmp.htm"; do
  grep -qF -- "$p" <<<"$help" || failed "--help lacks $p"
done
[[ ! -e $work/c ]] || failed "--help made a folder"
grep -qF -- "$work/p/Vellichorandium.ini" <<<"$("$program" --dir "$work/p" --help)" || failed "--help ignores --dir"
set +e
"$program" --dir >/dev/null 2>&1; rc=$?
set -e
[[ $rc == 2 ]] || failed "--dir without a folder exited $rc"

[[ $fail == 0 ]] && echo "terminate: passed" || { echo "terminate: failed"; exit 1; }
