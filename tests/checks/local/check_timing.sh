#!/usr/bin/env bash
# Checks the reminder timing run's result: the nine checks in their order, all passed, and the delivery
# delay line after the third, under 500 ms.
#   check_timing.sh FOLDER
set -uo pipefail
folder=$1
file="$folder/timing-results.txt"
"$(dirname "$0")/check_text_run.sh" "$folder" timing-results.txt 9 || exit 1
expected=(
    "PASS visible minute does not retain 47 hidden seconds"
    "PASS edited reminders also follow the visible minute"
    "PASS deadline delivered during event tracking within 500ms"
    "DELAY"
    "PASS due reminder bubble is available without leaving menu"
    "PASS DND keeps the same due item as a static badge"
    "PASS retired daily schedule never creates a hint"
    "PASS next day does not schedule another personal phrase"
    "PASS reopening keeps retired daily behavior disabled"
    "PASS ordinary idle actions remain enabled"
)
mapfile -t lines < "$file"
[[ ${#lines[@]} == "${#expected[@]}" ]] || { echo "${#lines[@]} lines, expected ${#expected[@]}" >&2; exit 1; }
for i in "${!expected[@]}"; do
    line=${lines[$i]}
    if [[ ${expected[$i]} == DELAY ]]; then
        [[ $line =~ ^delivery\ delay:\ ([0-9]+)\ ms$ ]] || { echo "line $((i + 1)): '$line'" >&2; exit 1; }
        ((BASH_REMATCH[1] < 500)) || { echo "delay ${BASH_REMATCH[1]} ms" >&2; exit 1; }
    elif [[ $line != "${expected[$i]}" ]]; then
        echo "line $((i + 1)): '$line', expected '${expected[$i]}'" >&2
        exit 1
    fi
done
[[ $(tail -c 1 "$file" | od -An -c | tr -d ' ') == '\n' ]] || { echo "no final line feed" >&2; exit 1; }
echo "timing checks in order: ${lines[3]}"
