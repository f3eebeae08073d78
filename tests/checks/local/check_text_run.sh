#!/usr/bin/env bash
# Checks a text run's result folder: no FAIL line, the expected number of PASS lines, every capture there.
#   check_text_run.sh FOLDER RESULT_FILE PASS_LINES CAPTURE...
# A capture written NAME@WxH must also measure W by H points (two pixels a point).
set -uo pipefail
here=$(dirname "$0")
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
    name=${capture%@*}
    [[ -s "$folder/$name" ]] || { echo "missing capture $name" >&2; exit 1; }
    if [[ "$capture" == *@* ]]; then
        points=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); from result_files import png_size
s = png_size(sys.argv[2]); print(f"{s[0] // 2}x{s[1] // 2}" if s else "none")' "$here" "$folder/$name")
        [[ "$points" == "${capture#*@}" ]] || { echo "$name is $points points, expected ${capture#*@}" >&2; exit 1; }
    fi
done
echo "$result: $passes checks passed"
