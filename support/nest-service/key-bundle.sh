#!/usr/bin/env bash
# Copies a nest bundle so that it trusts a running development nest service: the copy's Info.json names
# the service's origin as "NestServiceURL" and its public key as "NestResourceKey". The bundle tests and
# try-nest-edition.sh key their copies with it.
#
#   key-bundle.sh SERVICE_INFO_JSON BUNDLE COPY
set -euo pipefail
[[ $# -eq 3 ]] || { echo "usage: key-bundle.sh SERVICE_INFO_JSON BUNDLE COPY" >&2; exit 2; }
info=$1 bundle=$2 copy=$3
rm -rf "$copy"
cp -a "$bundle" "$copy"
python3 - "$info" "$copy/Info.json" <<'PY'
import json, sys
with open(sys.argv[1], encoding="utf-8") as file:
    info = json.load(file)
with open(sys.argv[2], encoding="utf-8") as file:
    bundle = json.load(file)
bundle["NestServiceURL"] = info["origin"]
bundle["NestResourceKey"] = info["publicKey"]
with open(sys.argv[2], "w", encoding="utf-8") as file:
    json.dump(bundle, file, ensure_ascii=False, indent=4)
PY
