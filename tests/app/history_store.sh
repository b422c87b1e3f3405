#!/usr/bin/env bash
# The history store with the real program: kept across Quit and SIGKILL,
# equal to the lists, filled once from an old exit dump, switched off by
# Keep_History=0, and never in the way when it is broken, locked, foreign or
# full. store_to_dump writes a store's lists as a dump file, so the store is
# compared byte for byte with the program's own dump of its lists.
set -euo pipefail
program=$1
to_dump=$2
source "$(dirname "${BASH_SOURCE[0]}")/run_program.sh"

copy_and_wait() { copy "$1"; wait_items history "$2"; }

# The store's lists equal the program's own manual dump of its lists.
same_as_manual() {
  local dir=$1 what=$2
  "$to_dump" "$dir/history.sqlite3" "$work/from_store" || { failed "$what: store unreadable"; return; }
  cmp -s "$work/from_store" "$dir/MANUAL.Vellichorandium" || failed "$what: the store differs from the lists"
}

# Offsets of texts in a dump must rise in the given order (oldest first).
in_order() {
  local file=$1; shift
  local last=-1 at
  for t in "$@"; do
    at=$(grep -boa -- "$t" "$file" | head -1 | cut -d: -f1)
    [[ -n $at && $at -gt $last ]] || { failed "$t out of order in $file"; return; }
    last=$at
  done
}

save_manual() {
  local dir=$1
  rm -f "$dir/MANUAL.Vellichorandium"
  "$program" save >/dev/null
  for _ in $(seq 1 100); do [[ -s $dir/MANUAL.Vellichorandium ]] && break; sleep 0.1; done
}

# --- Kept across Quit and SIGKILL -------------------------------------------
d=$work/keep
copy 'first at start'
start "$d"
wait_items history 1
copy_and_wait 'alpha one' 2
copy_and_wait 'beta two' 3
"$program" add >/dev/null
wait_items paste-list 1
copy_and_wait 'gamma three' 4
stop
[[ $(stat -c %a "$d/history.sqlite3") == 600 ]] || failed "the store is readable by others"

start "$d"
wait_items history 4 && wait_items paste-list 1
save_manual "$d"
in_order "$d/MANUAL.Vellichorandium" 'first at start' 'alpha one' 'beta two' 'gamma three'
copy_and_wait 'delta four' 5
copy_and_wait 'epsilon five' 6
copy_and_wait 'zeta six' 7
sleep 1.5
kill -KILL "$pid"; wait "$pid" 2>/dev/null || true
start "$d"
wait_items history 7 && wait_items paste-list 1
save_manual "$d"
in_order "$d/MANUAL.Vellichorandium" 'first at start' 'gamma three' 'delta four' 'zeta six'
stop

# A start and Quit without a capture writes no exit dump: restoring is no change.
rm -f "$d/LASTCLOSE.Vellichorandium"
start "$d"
wait_items history 7
sleep 0.5
stop
[[ ! -e $d/LASTCLOSE.Vellichorandium ]] || failed "a start without a capture wrote LASTCLOSE"

# --- The store follows Delete, the trim to Max_Hist and clear ---------------
printf '[Settings]\nMax_Hist=5\n' >"$d/Vellichorandium.ini"
start "$d"
wait_items history 5 # trimmed at restore
copy_and_wait 'eta seven' 5
"$program" delete >/dev/null
wait_items history 4
copy 'theta eight'; copy 'iota nine'
wait_items history 5
save_manual "$d"
stop
same_as_manual "$d" "capture, delete and trim"
start "$d"
wait_items history 5
"$program" clear >/dev/null
wait_items history 0 && wait_items paste-list 1
sleep 0.5
kill -KILL "$pid"; wait "$pid" 2>/dev/null || true
start "$d"
wait_items paste-list 1
# The clipboard's contents, captured again at start, may be the one item.
s=$(status); [[ $s == *", 0 history items"* || $s == *", 1 history item,"* ]] || failed "clear did not reach the store: $s"
stop

# --- Keep_History=0: as without a store; then the upgrade from LASTCLOSE ----
d=$work/off
mkdir -p "$d"
printf '[Settings]\nKeep_History=0\n' >"$d/Vellichorandium.ini"
copy 'off start'
start "$d"
wait_items history 1
copy_and_wait 'off one' 2
copy_and_wait 'off two' 3
stop
[[ ! -e $d/history.sqlite3 ]] || failed "Keep_History=0 made a store"
[[ -s $d/LASTCLOSE.Vellichorandium ]] || failed "Keep_History=0 wrote no exit dump"
start "$d"
wait_items history 1 # the clipboard only
stop

printf '[Settings]\nKeep_History=1\n' >"$d/Vellichorandium.ini"
copy 'after upgrade'
start "$d"
wait_items history 4
stop
[[ -e $d/history.sqlite3 ]] || failed "no store after the upgrade"
start "$d"
wait_items history 4
stop

# --- Broken, locked, foreign and full stores --------------------------------
# A broken store is moved aside, said once, and the program captures on.
for kind in garbage truncated version; do
  d=$work/broken-$kind
  mkdir -p "$d"
  case $kind in
    garbage) head -c 20000 /dev/urandom >"$d/history.sqlite3" ;;
    truncated)
      sqlite3 "$d/history.sqlite3" "PRAGMA user_version=1; CREATE TABLE items(id INTEGER PRIMARY KEY, list INTEGER NOT NULL, pos INTEGER NOT NULL, hash INTEGER NOT NULL, time REAL NOT NULL, body BLOB NOT NULL); CREATE INDEX items_order ON items(list, pos); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) INSERT INTO items(list,pos,hash,time,body) SELECT 0,i,i,0,randomblob(300) FROM n;"
      truncate -s 9000 "$d/history.sqlite3" ;;
    version) sqlite3 "$d/history.sqlite3" "PRAGMA user_version=99; CREATE TABLE items(x);" ;;
  esac
  copy "broken $kind"
  start "$d" "$work/err-$kind"
  wait_items history 1
  copy_and_wait "after broken $kind" 2
  moved=$(ls "$d" | grep -c '^history.sqlite3.broken-' || true)
  [[ $moved == 1 ]] || failed "$kind: the broken store was not moved aside"
  grep -q 'history store broken, moved aside:.*history.sqlite3.broken-' "$work/err-$kind" || failed "$kind: not told"
  xdotool search --name '^Vellichorandium$' >/dev/null 2>&1 || failed "$kind: no message box"
  stop
  start "$d" "$work/err-$kind-2"
  wait_items history 2
  stop
  ! grep -q 'history store' "$work/err-$kind-2" || failed "$kind: told again on the next start"
done

# Locked by another process past 1 s (as another copy sharing the data folder
# would hold it): the program runs without the store and captures on.
d=$work/locked
copy 'locked start'
start "$d"
wait_items history 1
stop
{ echo 'PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM items;'; sleep 8; } |
  sqlite3 "$d/history.sqlite3" >/dev/null & holder=$!
sleep 0.5
start "$d" "$work/err-locked"
wait_items history 1
copy_and_wait 'while locked' 2
for _ in $(seq 1 50); do grep -q 'history store locked' "$work/err-locked" && break; sleep 0.1; done
grep -q 'history store locked' "$work/err-locked" || failed "locked: not told"
stop
wait "$holder" 2>/dev/null || true
"$to_dump" "$d/history.sqlite3" "$work/locked.dump" || failed "locked: the store is unreadable afterwards"
grep -q 'locked start' "$work/locked.dump" || failed "locked: the store lost its item"
! grep -q 'while locked' "$work/locked.dump" || failed "locked: written while another process held it"

# A store that belongs to another user is not used.
d=$work/foreign
mkdir -p "$d"
sqlite3 "$d/history.sqlite3" "PRAGMA user_version=1;"
if chown 65534 "$d/history.sqlite3" 2>/dev/null; then
  start "$d" "$work/err-foreign"
  wait_items history 1
  copy_and_wait 'foreign' 2
  stop
  grep -q 'history store unusable:.*another user' "$work/err-foreign" || failed "foreign: not told"
  [[ $(stat -c %u "$d/history.sqlite3") == 65534 ]] || failed "foreign: the file was touched"
fi

# A store that reads well but is damaged where the reads do not go (its free
# pages): found by the check after the reads, moved aside and said; the items
# read stay and go whole to a new store.
d=$work/damaged
copy 'damaged start'
start "$d"
wait_items history 1
copy_and_wait 'damaged two' 2
stop
sqlite3 "$d/history.sqlite3" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100) INSERT INTO items(list,pos,hash,time,body) SELECT 9,i,i,0,randomblob(3000) FROM n; DELETE FROM items WHERE list = 9;"
trunk=$(od -An -tu1 -j32 -N4 "$d/history.sqlite3" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
[[ $trunk -gt 1 ]] || failed "damaged: no free page to spoil"
head -c 4096 /dev/zero | tr '\0' '\177' | dd of="$d/history.sqlite3" bs=4096 seek=$((trunk - 1)) conv=notrunc status=none
start "$d" "$work/err-damaged"
wait_items history 2
for _ in $(seq 1 100); do grep -q 'history store broken, moved aside' "$work/err-damaged" && break; sleep 0.1; done
grep -q 'history store broken, moved aside:.*history.sqlite3.broken-' "$work/err-damaged" || failed "damaged: not told"
[[ $(ls "$d" | grep -c '^history.sqlite3.broken-' || true) == 1 ]] || failed "damaged: not moved aside"
copy_and_wait 'damaged three' 3
sleep 0.5
save_manual "$d"
stop
same_as_manual "$d" "damaged after the reads"
in_order "$d/MANUAL.Vellichorandium" 'damaged start' 'damaged two' 'damaged three'

# A full disk (a file size limit): the program captures on in memory, says
# so once, and writes the whole lists with the first change after room is made.
d=$work/full
copy 'full start'
start "$d"
wait_items history 1
stop
(ulimit -S -f 200; cd / && exec "$program" --dir "$d" 2>>"$work/err-full") & pid=$!
pids+=("$pid")
for _ in $(seq 1 300); do [[ -n $(status) ]] && break; sleep 0.1; done
wait_items history 1
big=$(head -c 400000 /dev/zero | tr '\0' 'x')
copy "$big"
wait_items history 2
copy_and_wait 'small after full' 3
for _ in $(seq 1 50); do grep -q 'history store write failed' "$work/err-full" && break; sleep 0.1; done
[[ $(grep -c 'history store write failed' "$work/err-full") -ge 1 ]] || failed "full: not told"
prlimit --pid "$pid" --fsize=unlimited
copy_and_wait 'room again' 4
sleep 0.5
save_manual "$d"
stop
same_as_manual "$d" "full disk, then room"

[[ $fail == 0 ]] && echo "history store: passed" || { echo "history store: failed"; exit 1; }
