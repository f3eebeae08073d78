#!/usr/bin/env bash
# Runs the smoke run on a copy of the local bundle whose brand pictures are gone; it must fail.
#   smoke_without_brand.sh BUNDLE WORK RUN_BUNDLE CHECK_SMOKE
set -euo pipefail
bundle=$1 work=$2 run_bundle=$3 check_smoke=$4
copy="$work-bundle"
rm -rf "$copy" && mkdir -p "$copy"
# Resources are links into the build; the copy keeps them as links, except the one dropped.
cp -a "$bundle/." "$copy/"
[[ -e "$copy/Resources/Brand" ]] || { echo "smoke_without_brand: the bundle has no Brand folder" >&2; exit 1; }
rm -rf "$copy/Resources/Brand"
exec "$run_bundle" --bundle "$copy" --work "$work" --timeout 240 --expect-exit 1 \
    --check "python3 '$check_smoke' --expect-failure \"\$PEBBO_RESULT_DIR\"" -- --smoke-test @RESULT_DIR@
