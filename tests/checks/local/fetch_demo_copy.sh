#!/usr/bin/env bash
# Runs the fetch demo's check run on a changed copy of its bundle:
#   fetch_demo_copy.sh BUNDLE WORK RUN_BUNDLE CHECK no-ball|social
# no-ball: the fetch tree without "Fetch/tennis-ball.png"; social: Info.json sets "PebboSocialEnabled".
set -euo pipefail
bundle=$1 work=$2 run_bundle=$3 check=$4 change=$5
copy="$work-bundle"
rm -rf "$copy" && mkdir -p "$copy"
cp -a "$bundle/." "$copy/"
case "$change" in
    no-ball)
        # Resources are links into the build: the fetch tree becomes a copy of its own.
        rm "$copy/Resources/Fetch"
        cp -rL "$bundle/Resources/Fetch" "$copy/Resources/Fetch"
        rm "$copy/Resources/Fetch/tennis-ball.png"
        expect="--expect-load-failure" ;;
    social)
        python3 - "$copy/Info.json" <<'PY'
import json, sys
path = sys.argv[1]
info = json.load(open(path))
info["PebboSocialEnabled"] = True
json.dump(info, open(path, "w"), indent=4)
PY
        expect="--expect-failed no-account-updater-or-network-configuration --timing-only" ;;
    *) echo "fetch_demo_copy: unknown change $change" >&2; exit 2 ;;
esac
exec "$run_bundle" --bundle "$copy" --work "$work" --timeout 120 \
    --check "python3 '$check' \"\$PEBBO_RESULT_DIR\" $expect" -- --fetch-checks @RESULT_DIR@ --fetch-timing-only
