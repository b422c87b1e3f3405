#!/usr/bin/env bash
# Fails on an include against the grain. Every arrow points down:
#   core <- settings, dump, viewer <- store;  core <- platform <- app.
# Usage: check_layers.sh [SOURCE_ROOT]  (the repository by default)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# The folders each folder may include, its own among them; app/ may include all.
declare -A allowed=(
    [core]="core"
    [settings]="core settings"
    [dump]="core dump"
    [viewer]="core viewer"
    [store]="core dump store"
    [platform]="core platform"
)
ours=" core settings dump viewer store platform app "

status=0
for folder in "${!allowed[@]}"; do
    [[ -d $root/$folder ]] || continue
    while IFS= read -r hit; do
        file=${hit%%:*}
        rest=${hit#*:}
        line=${rest%%:*}
        [[ ${rest#*:} =~ include[[:space:]]*[\"\<]([^\">]*) ]] || continue
        target=${BASH_REMATCH[1]}
        while [[ $target == ../* || $target == ./* ]]; do
            target=${target#*/}
        done
        [[ $target == */* ]] || continue
        top=${target%%/*}
        # System headers (sys/stat.h, xcb/xcb.h) are not ours to order.
        [[ $ours == *" $top "* ]] || continue
        [[ " ${allowed[$folder]} " == *" $top "* ]] && continue
        echo "${file#"$root"/}:$line: $folder/ includes $top/ ($target)" >&2
        status=1
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' --include='*.h' --include='*.cpp' \
                 --include='*.c' --include='*.hpp' "$root/$folder" || true)
done
exit $status
