#!/usr/bin/env bash
# Runs the family run on a copy of the local bundle without one of the second pet's outfit atlases. The
# run must still write every line and every capture, fail exactly the wardrobe check and the frames of
# that outfit, and end with status 1.
#   family_without_dusto_outfit.sh BUNDLE WORK RUN_BUNDLE OUTFIT
#   family_without_dusto_outfit.sh --check FOLDER OUTFIT      (the result check, run by RUN_BUNDLE)
set -euo pipefail
actions=(sit lie sleep wave bark belly glass walk lick scratch stretch shake run toy paw)
outfits=(natural bluebow stripe strawberry)

if [[ "$1" == --check ]]; then
    folder=$2 outfit=$3
    file="$folder/family-results.txt"
    [[ -s "$file" ]] || { echo "missing family-results.txt" >&2; exit 1; }
    lines=$(wc -l <"$file")
    [[ "$lines" == 109 ]] || { echo "$lines lines, expected 109" >&2; exit 1; }
    expected="FAIL complete Dusto wardrobe"
    for action in "${actions[@]}"; do expected+=$'\n'"FAIL Dusto $outfit $action draws"; done
    failed=$(grep '^FAIL' "$file" || true)
    [[ "$failed" == "$expected" ]] || { printf 'failed lines:\n%s\n' "$failed" >&2; exit 1; }
    for name in "${outfits[@]}"; do
        for action in "${actions[@]}"; do
            [[ -s "$folder/dusto-$name-$action.png" ]] || { echo "missing dusto-$name-$action.png" >&2; exit 1; }
        done
    done
    [[ -s "$folder/family-home.png" ]] || { echo "missing family-home.png" >&2; exit 1; }
    echo "family-results.txt: the $outfit frames failed as expected"
    exit 0
fi

bundle=$1 work=$2 run_bundle=$3 outfit=$4
copy="$work-bundle"
rm -rf "$copy" && mkdir -p "$copy"
# Resources are links into the build; the copy keeps them as links. The second pet's art folder becomes
# a folder of links to every atlas but the dropped one.
cp -a "$bundle/." "$copy/"
art="$copy/Resources/Dusto"
source=$(readlink -f "$art")
[[ -f "$source/$outfit.png" ]] || { echo "family_without_dusto_outfit: the bundle has no $outfit atlas" >&2; exit 1; }
rm -f "$art" && mkdir "$art"
for picture in "$source"/*; do
    [[ "$(basename "$picture")" == "$outfit.png" ]] || ln -s "$picture" "$art/"
done
self=$(readlink -f "$0")
exec "$run_bundle" --bundle "$copy" --work "$work" --timeout 180 --expect-exit 1 \
    --check "'$self' --check \"\$PEBBO_RESULT_DIR\" $outfit" -- --family-test @RESULT_DIR@
