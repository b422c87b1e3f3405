#!/usr/bin/env bash
# The layer check on small trees of its own: each include against the grain
# fails it, the includes that point down pass.
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# folder, file, include line, whether the check must pass
cases=(
    "core|a.h|#include \"core/b.h\"|pass"
    "store|a.cpp|#include \"dump/b.h\"|pass"
    "platform|a.h|#include <sys/stat.h>|pass"
    "platform|a.cpp|#include <xcb/xcb.h>|pass"
    "app|a.cpp|#include \"platform/b.h\"|pass"
    "core|a.h|#include \"platform/b.h\"|fail"
    "core|a.cpp|  #  include \"app/b.h\"|fail"
    "dump|a.cpp|#include \"settings/b.h\"|fail"
    "settings|a.cpp|#include \"viewer/b.h\"|fail"
    "viewer|a.h|#include \"../store/b.h\"|fail"
    "store|a.h|#include <platform/b.h>|fail"
    "platform|a.h|#include \"settings/b.h\"|fail"
    "platform|a.cpp|#include \"app/b.h\"|fail"
)
failures=0
for c in "${cases[@]}"; do
    IFS='|' read -r folder file line want <<<"$c"
    rm -rf "${work:?}"/*
    mkdir -p "$work/$folder"
    printf '%s\n' "$line" >"$work/$folder/$file"
    if "$check" "$work" 2>/dev/null; then got=pass; else got=fail; fi
    if [[ $got != "$want" ]]; then
        echo "$folder/$file with '$line': $got, expected $want" >&2
        failures=$((failures + 1))
    fi
done
# The repository itself.
if ! "$check"; then
    echo "the source tree has includes against the grain" >&2
    failures=$((failures + 1))
fi
exit $((failures > 0))
