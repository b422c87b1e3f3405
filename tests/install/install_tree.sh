#!/usr/bin/env bash
# `cmake --install` into a temporary prefix: the program, a valid menu entry,
# the icon as SVG and as a 32x32 PNG, and a manual page that formats cleanly.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
failed() { echo "FAIL: $*"; fail=1; }

[[ -x $prefix/bin/vellichorandium ]] || failed "no program"
entry=$prefix/share/applications/vellichorandium.desktop
if [[ -f $entry ]]; then
  out=$(desktop-file-validate "$entry" 2>&1) || failed "desktop-file-validate: $out"
  [[ -z $out ]] || failed "desktop-file-validate says: $out"
  for line in 'Exec=vellichorandium' 'Icon=vellichorandium' 'Categories=Utility;' 'Keywords=clipboard;history;'; do
    grep -qx "$line" "$entry" || failed "entry lacks $line"
  done
else
  failed "no desktop entry"
fi
svg=$prefix/share/icons/hicolor/scalable/apps/vellichorandium.svg
png=$prefix/share/icons/hicolor/32x32/apps/vellichorandium.png
[[ -f $svg ]] && grep -q '<svg' "$svg" || failed "no SVG icon"
[[ -f $png ]] && [[ $(identify -format '%w %h' "$png") == '32 32' ]] || failed "no 32x32 PNG icon"
man=$prefix/share/man/man1/vellichorandium.1.gz
if [[ -f $man ]]; then
  warnings=$(zcat "$man" | groff -man -ww -z 2>&1) || failed "groff failed"
  [[ -z $warnings ]] || failed "manual page: $warnings"
  text=$(zcat "$man" | groff -man -Tutf8 2>/dev/null | sed 's/.\x08//g')
  for part in OPTIONS HOTKEYS FILES --dir --help --version COMMANDS PICKER Win+Ctrl+H 'Paste after pick' 'Keep clipboard' 'EXIT STATUS' Vellichorandium.ini XDG_DATA_HOME tmp.htm; do
    grep -q -- "$part" <<<"$text" || failed "manual page lacks $part"
  done
else
  failed "no manual page"
fi
[[ $fail == 0 ]] && echo "install tree: passed" || exit 1
