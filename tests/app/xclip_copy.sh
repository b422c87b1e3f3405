# Sourced by the app's shell tests: failures are counted, not fatal, and a
# copy made with xclip returns once xclip serves the text (its background
# process takes the clipboard only after the one we ran has ended).
fail=0
failed() { echo "FAIL: $*"; fail=1; }

copy() {
  (cd / && printf '%s' "$1" | xclip -selection clipboard -i)
  for _ in $(seq 1 300); do [[ $(xclip -o -selection clipboard 2>/dev/null) == "$1" ]] && return; sleep 0.1; done
  failed "xclip never took the clipboard for: $1"
}
