#!/usr/bin/env bash
# Runs "--live-motion-test" on a virtual screen 400 points wide: the pet, centred, reaches the right edge
# after less than 90 points and sits down there, so it neither turns back nor shows a whole stride. The
# run must end with status 1 and every motion check false; only the timer check passes.
#   check_live_motion_narrow.sh BUNDLE WORK RUN_BUNDLE CHECK_LIVE_MOTION
set -euo pipefail
bundle=$1 work=$2 run_bundle=$3 check=$4
rm -rf "$work" && mkdir -p "$work/result" "$work/xdg-data" "$work/xdg-config" "$work/runtime"
chmod 700 "$work/runtime"
export PEBBO_IN_XVFB=1
exec xvfb-run -a -s "-screen 0 400x600x24 -nolisten tcp" "$run_bundle" --bundle "$bundle" --work "$work" \
    --timeout 60 --expect-exit 1 \
    --check "python3 '$check' --expect-failure moves-right,moves-left,balanced-distance,all-sixteen-gait-phases-reached \"\$PEBBO_RESULT_DIR\" pebbo walk" \
    -- --live-motion-test @RESULT_DIR@
