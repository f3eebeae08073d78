#!/usr/bin/env bash
# Runs the wardrobe pipeline run from a working folder made from the generated fixture sheets, changed
# as CASE says, so the run must fail in a known way.
#   wardrobe_fixture_run.sh CASE FIXTURES BUNDLE WORK RUN_BUNDLE CHECK_WARDROBE
# CASE: drawn-sheet-is-photo  the drawn costume sheet is replaced by the photographic sheet
#       no-drawn-sheet        the drawn costume sheet is missing
set -euo pipefail
case_name=$1 fixtures=$2 bundle=$3 work=$4 run_bundle=$5 check=$6
cwd="$work-cwd"
rm -rf "$cwd" && mkdir -p "$cwd/assets/v2" "$cwd/Tests/Fixtures"
photo="$fixtures/Tests/Fixtures/realistic-v1.png"
[[ -s "$photo" && -s "$fixtures/assets/v2/sunny.png" ]] || { echo "wardrobe_fixture_run: no fixture sheets in $fixtures" >&2; exit 1; }
cp "$photo" "$cwd/Tests/Fixtures/realistic-v1.png"
case "$case_name" in
    drawn-sheet-is-photo)
        cp "$photo" "$cwd/assets/v2/sunny.png"
        expected="--failing photo-layout-rejects-old-pixel-atlas --" ;;
    no-drawn-sheet)
        expected="--pipeline-error" ;;
    *) echo "wardrobe_fixture_run: unknown case $case_name" >&2; exit 2 ;;
esac
cd "$cwd"
exec "$run_bundle" --bundle "$bundle" --work "$work" --timeout 120 --expect-exit 1 \
    --check "python3 '$check' $expected \"\$PEBBO_RESULT_DIR\"" -- --wardrobe-test @RESULT_DIR@
