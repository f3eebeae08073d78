#!/usr/bin/env bash
# Checks a text run's result folder: no FAIL line, the expected number of PASS lines, every capture there.
#   check_text_run.sh FOLDER RESULT_FILE PASS_LINES CAPTURE...
set -uo pipefail
folder=$1 result=$2 expected=$3
shift 3
file="$folder/$result"
[[ -s "$file" ]] || { echo "missing $result" >&2; exit 1; }
if grep -q '^FAIL' "$file"; then
    grep '^FAIL' "$file" >&2
    exit 1
fi
passes=$(grep -c '^PASS' "$file")
[[ "$passes" == "$expected" ]] || { echo "$passes PASS lines, expected $expected" >&2; exit 1; }
for capture in "$@"; do
    [[ -s "$folder/$capture" ]] || { echo "missing capture $capture" >&2; exit 1; }
done
echo "$result: $passes checks passed"
