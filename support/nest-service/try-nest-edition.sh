#!/usr/bin/env bash
# Starts the development nest service and the nest edition signed in to it, for a person trying the
# nest edition: the service listens where the nest-dev bundle looks (127.0.0.1:48330), a private copy of
# that bundle gets the service's public key, and the program starts with the scenario owner's preview
# session. Everything it made is removed when the program ends.
#
#   support/nest-service/try-nest-edition.sh [arguments for pebbo-pet]
#
# PEBBO_BUILD_DIR (default build), PEBBO_NEST_SCENARIO (default integration) and PEBBO_NEST_BUNDLE
# (default <build>/bundles/nest-dev) choose what runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${PEBBO_BUILD_DIR:-build}
[[ "$build" = /* ]] || build="$root/$build"
scenario=${PEBBO_NEST_SCENARIO:-integration}
bundle=${PEBBO_NEST_BUNDLE:-$build/bundles/nest-dev}
service="$build/support/nest-service/pebbo-nest-service"

work=$(mktemp -d -t pebbo-nest-XXXXXX)
"$service" --listen 127.0.0.1:48330 --out "$work/service" --scenario "$scenario" \
    --log "$work/service/requests.log" > "$work/ready.json" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

for _ in $(seq 100); do
    [[ -s "$work/service/service-info.json" ]] && break
    kill -0 "$service_pid" 2>/dev/null || { echo "the nest service did not start" >&2; exit 1; }
    sleep 0.1
done
[[ -s "$work/service/service-info.json" ]] || { echo "the nest service did not start" >&2; exit 1; }

cp -a "$bundle" "$work/bundle"
python3 - "$work/service/service-info.json" "$work/bundle/Info.json" <<'PY'
import json, sys
info = json.load(open(sys.argv[1], encoding="utf-8"))
with open(sys.argv[2], encoding="utf-8") as file:
    bundle = json.load(file)
bundle["NestServiceURL"] = info["origin"]
bundle["NestResourceKey"] = info["publicKey"]
with open(sys.argv[2], "w", encoding="utf-8") as file:
    json.dump(bundle, file, ensure_ascii=False, indent=4)
PY
echo "nest service: $(cat "$work/ready.json"); hub sign-in accounts in $work/service/fixtures/accounts.json" >&2
"$work/bundle/bin/pebbo-pet" --local-preview-session "$work/service/fixtures/preview-session.json" "$@"
