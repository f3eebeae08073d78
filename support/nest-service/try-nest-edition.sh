#!/usr/bin/env bash
# Starts the development nest service and the nest edition against it, for a person trying the nest
# edition: the service listens where the nest-dev bundle looks (127.0.0.1:48330), a private copy of that
# bundle gets the service's public key, and the program starts signed out, so the hub page offers its
# sign-in form; the accounts to sign in with are in the file the terminal names. Everything it made is
# removed when the program ends.
#
#   support/nest-service/try-nest-edition.sh [arguments for pebbo-pet]
#
# PEBBO_BUILD_DIR (default build), PEBBO_NEST_SCENARIO (default integration) and PEBBO_NEST_BUNDLE
# (default <build>/bundles/nest-dev) choose what runs; PEBBO_NEST_SIGNED_IN=1 starts signed in as the
# scenario's owner through its preview session instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${PEBBO_BUILD_DIR:-build}
[[ "$build" = /* ]] || build="$root/$build"
scenario=${PEBBO_NEST_SCENARIO:-integration}
bundle=${PEBBO_NEST_BUNDLE:-$build/bundles/nest-dev}
service="$build/support/nest-service/pebbo-nest-service"

work=$(mktemp -d -t pebbo-nest-XXXXXX)
# The request log opens before the service writes its files.
mkdir -p "$work/service"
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

"$root/support/nest-service/key-bundle.sh" "$work/service/service-info.json" "$bundle" "$work/bundle"
echo "nest service: $(cat "$work/ready.json")" >&2
echo "sign in on the hub page with an account from $work/service/fixtures/accounts.json" >&2
session=()
if [[ "${PEBBO_NEST_SIGNED_IN:-}" == 1 ]]; then
    session=(--local-preview-session "$work/service/fixtures/preview-session.json")
fi
"$work/bundle/bin/pebbo-pet" "${session[@]}" "$@"
