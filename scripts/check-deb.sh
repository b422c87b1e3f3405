#!/usr/bin/env bash
# Builds the Debian package from build/ and installs it with apt-get as a user
# would, then checks the installed program starts and captures. Removes the
# package again at the end. Needs root (or sudo); CI runs it after the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
if dpkg-query -W -f='${Status}' vellichorandium 2>/dev/null | grep -q 'install ok installed'; then
  echo "vellichorandium is already installed here; not touching it" >&2
  exit 1
fi
out=$(mktemp -d)
work=$(mktemp -d)
cleanup() {
  $sudo apt-get remove -y -qq vellichorandium >/dev/null 2>&1 || true
  rm -rf "$out" "$work"
}
trap cleanup EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/vellichorandium_*.deb)
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$deb" >/dev/null
fail=0
failed() { echo "FAIL: $*"; fail=1; }
[[ $(command -v vellichorandium) == /usr/bin/vellichorandium ]] || failed "not on the PATH"
! ldd /usr/bin/vellichorandium | grep -q 'not found' || failed "missing libraries: $(ldd /usr/bin/vellichorandium | grep 'not found')"
desktop-file-validate /usr/share/applications/vellichorandium.desktop || failed "menu entry"
[[ -f /usr/share/icons/hicolor/32x32/apps/vellichorandium.png ]] || failed "icon"
man -w vellichorandium >/dev/null 2>&1 || [[ -f /usr/share/man/man1/vellichorandium.1.gz ]] || failed "manual page"
# The installed program on a private display: it shows what is on the
# clipboard (its time in the title) and saves its settings when ended.
"$root/scripts/with-xvfb.sh" -- bash -c '
  printf "from the package" | xclip -selection clipboard -i
  vellichorandium --dir "'"$work"'" & pid=$!
  for _ in $(seq 1 200); do
    xdotool search --name "^[0-9]+:[0-9]{2}:[0-9]{2}, " >/dev/null 2>&1 && { touch "'"$work"'/captured"; break; }
    sleep 0.05
  done
  kill -TERM $pid; wait $pid
' || true
[[ -f $work/captured ]] || failed "the installed program showed no capture"
[[ -f $work/Vellichorandium.ini ]] || failed "the installed program saved no settings"
[[ $fail == 0 ]] && echo "installed package: passed" || exit 1
