# Sourced by the app's shell tests that run the real program ($program, set
# before sourcing): a scratch folder ($work) removed at exit together with
# every program started, a private XDG_RUNTIME_DIR, copy and failed from
# xclip_copy.sh, and start, status, wait_items and stop.
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/xclip_copy.sh"
export XDG_RUNTIME_DIR=$work/run
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

status() { "$program" status 2>/dev/null || true; }

# start DIR [ERRFILE]: runs the program on DIR until it answers commands.
start() {
  local dir=$1 err=${2:-$work/err}
  (cd / && exec "$program" --dir "$dir" 2>>"$err") & pid=$!
  pids+=("$pid")
  for _ in $(seq 1 300); do [[ -n $(status) ]] && return; sleep 0.1; done
  failed "the program never answered on $dir"
}

# wait_items WHAT N: until status says N history (or paste-list) items.
wait_items() {
  local what=$1 n=$2 s
  for _ in $(seq 1 200); do
    s=$(status)
    [[ $s == *", $n $what item"* ]] && return 0
    sleep 0.1
  done
  failed "expected $n $what items, status: $s"
  return 1
}

# stop: SIGTERM, as a session ending sends it, and wait for the exit.
stop() {
  kill -TERM "$pid"
  for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid" 2>/dev/null || true
}
