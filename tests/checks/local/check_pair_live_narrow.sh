#!/usr/bin/env bash
# Runs the pair play live run on a screen too narrow for the two pets to play side by side: pair play
# refuses to start, and the run must end with status 1 and "passed" false.
#   check_pair_live_narrow.sh BUNDLE WORK RUN_BUNDLE CHECK_PAIR_LIVE
set -euo pipefail
bundle=$1 work=$2 run_bundle=$3 check=$4
rm -rf "$work" && mkdir -p "$work/result" "$work/xdg-data" "$work/xdg-config" "$work/runtime"
chmod 700 "$work/runtime"
# run_bundle.sh starts its own 1920-wide display unless it is told it already runs on one.
export PEBBO_IN_XVFB=1
exec xvfb-run -a -s "-screen 0 400x400x24 -nolisten tcp" "$run_bundle" --bundle "$bundle" --work "$work" \
    --timeout 90 --expect-exit 1 \
    --check "python3 '$check' --refused \"\$PEBBO_RESULT_DIR\"" -- --pair-live-test @RESULT_DIR@
