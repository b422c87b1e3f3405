#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (through sudo
# when not root), skipping the install when everything is already there.
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev libxcb1-dev libxcb-keysyms1-dev libxcb-xfixes0-dev
  libxcb-xtest0-dev libsm-dev libfontconfig-dev
  zlib1g-dev libgtest-dev libbenchmark-dev libsqlite3-dev sqlite3
  xvfb x11-utils xclip xdotool wmctrl openbox tint2 imagemagick fonts-dejavu-core fonts-liberation bc
  desktop-file-utils dpkg-dev groff-base libglib2.0-bin dbus strace
  libwayland-dev libwayland-bin qt6-wayland sway wl-clipboard wayland-utils util-linux xwayland jq
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
