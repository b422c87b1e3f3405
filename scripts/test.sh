#!/usr/bin/env bash
# Sets up, builds and runs every test; exits non-zero on any failure.
# Tests that need X start their own Xvfb (scripts/with-xvfb.sh), so no display
# is needed here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
cd "$root/build"
# Window-manager tests (label wm) sometimes miss a geometry change on a loaded
# machine: one that fails is run again (up to twice) and reported if it fails
# each time. Every other test gets one run.
rc=0
ctest --output-on-failure -j"$(nproc)" -LE wm || rc=$?
ctest --output-on-failure -j"$(nproc)" -L wm --repeat until-pass:3 || rc=$?
if ((rc != 0)); then
    exit "$rc"
fi
# The file and RTF readers again under AddressSanitizer and UBSan, with the fuzz corpus.
"$root/scripts/build.sh" "$root/build-asan" -DVELL_SANITIZE=ON -DVELL_HEADLESS_ONLY=ON
cd "$root/build-asan"
ctest --output-on-failure -j"$(nproc)"
