#!/usr/bin/env bash
# Runs the motion rules run on a copy of the local bundle whose strawberry left-facing strips are gone;
# it must end with status 1 and fail exactly the checks that need those strips.
#   motion_without_left_walk.sh BUNDLE WORK RUN_BUNDLE CHECK_MOTION STRIP... -- FAILING CHECK NAME...
set -euo pipefail
bundle=$1 work=$2 run_bundle=$3 check_motion=$4
shift 4
strips=()
while (($#)) && [[ "$1" != -- ]]; do strips+=("$1"); shift; done
[[ "${1:-}" == -- ]] && shift
copy="$work-bundle"
rm -rf "$copy" && mkdir -p "$copy"
# Resources are links into the build; the copy keeps them as links. The art folder becomes a folder of
# links to every picture but the dropped ones.
cp -a "$bundle/." "$copy/"
art="$copy/Resources/Realistic"
source=$(readlink -f "$art")
for strip in "${strips[@]}"; do
    [[ -f "$source/$strip" ]] || { echo "motion_without_left_walk: the bundle has no $strip" >&2; exit 1; }
done
rm -f "$art" && mkdir "$art"
for picture in "$source"/*; do
    name=$(basename "$picture")
    keep=1
    for strip in "${strips[@]}"; do
        if [[ "$name" == "$strip" ]]; then keep=0; fi
    done
    if ((keep)); then ln -s "$picture" "$art/$name"; fi
done
check="'$check_motion' \"\$PEBBO_RESULT_DIR\" local"
for name in "$@"; do check+=" $(printf '%q' "$name")"; done
exec "$run_bundle" --bundle "$copy" --work "$work" --timeout 120 --expect-exit 1 --check "$check" \
    -- --motion-test @RESULT_DIR@
