#!/usr/bin/env bash
# Run as root with the web engine's sandbox on, the nest edition stops with a status other than 0 and
# says in one line of its own why and how to run it. Not root: nothing to try (status 77, skipped).
#   root_refusal.sh BUNDLE
set -uo pipefail
[[ $(id -u) == 0 ]] || { echo "not root: the engine would start"; exit 77; }
work=$(mktemp -d -t pebbo-root-XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
# A configured copy (nothing listens at its address): without a configuration the program would stop
# at an alert before it comes near the engine.
key=$(head -c 32 /dev/urandom | base64)
printf '{"origin":"http://127.0.0.1:9","publicKey":"%s"}' "$key" > "$work/service-info.json"
"$(dirname "$0")/../../support/nest-service/key-bundle.sh" "$work/service-info.json" "$1" "$work/bundle" || exit 1
# Off screen: the program must stop before it needs a display for anything.
env -u QTWEBENGINE_DISABLE_SANDBOX -u QTWEBENGINE_CHROMIUM_FLAGS QT_QPA_PLATFORM=offscreen \
    XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work" \
    timeout --kill-after=10 30 "$work/bundle/bin/pebbo-pet" >"$work/stdout" 2>"$work/stderr"
status=$?
cat "$work/stderr" >&2
if ((status == 0 || status == 124 || status == 137)); then
    echo "root_refusal: exit status $status" >&2
    exit 1
fi
ours=$(grep -c '^pebbo-pet: .*QTWEBENGINE_DISABLE_SANDBOX=1' "$work/stderr")
if [[ "$ours" != 1 ]]; then
    echo "root_refusal: expected one line of ours naming QTWEBENGINE_DISABLE_SANDBOX, found $ours" >&2
    exit 1
fi
