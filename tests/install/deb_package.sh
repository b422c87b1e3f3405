#!/usr/bin/env bash
# `cpack -G DEB` builds a package that declares what the program links
# against, as dpkg-shlibdeps found it, and holds the installed files.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/vellichorandium_*_*.deb)
fail=0
failed() { echo "FAIL: $*"; fail=1; }
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libxcb1 zlib1g libsqlite3-0; do
  grep -qxF -- "$lib" <<<"$names" || failed "Depends lacks $lib"
done
[[ $(dpkg-deb -f "$deb" Package) == vellichorandium ]] || failed "package name"
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/vellichorandium ./usr/share/applications/vellichorandium.desktop \
         ./usr/share/icons/hicolor/scalable/apps/vellichorandium.svg \
         ./usr/share/icons/hicolor/32x32/apps/vellichorandium.png ./usr/share/man/man1/vellichorandium.1.gz; do
  grep -qx -- "$f" <<<"$files" || failed "package lacks $f"
done
[[ $fail == 0 ]] && echo "deb package: passed" || exit 1
