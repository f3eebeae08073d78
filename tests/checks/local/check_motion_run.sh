#!/usr/bin/env bash
# Checks the result folder of the motion rules run: every check line in its order, exactly the FAIL lines
# named (none by default), the measurement lines, the captures, and the preview build's usage fixture.
#   check_motion_run.sh FOLDER local|preview [FAILING CHECK NAME...]
set -uo pipefail
folder=$1 edition=$2
shift 2
file="$folder/motion-results.txt"
fail() { echo "check_motion_run: $*" >&2; exit 1; }

[[ -s "$file" ]] || fail "missing motion-results.txt"
[[ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" == '\n' ]] || fail "motion-results.txt does not end with a line feed"

expected=(
    "actual NSPanel travels right at small pet size"
    "canvas faces actual travel direction 1.0"
    "actual NSPanel travels left at small pet size"
    "canvas faces actual travel direction -1.0"
    "equal elapsed time has symmetric left/right distance"
    "successive automatic walks choose both directions"
    "strawberry lettering uses a dedicated left gait without mirroring"
    "leftward running uses its own unmirrored strawberry artwork"
    "manual walk moves horizontally and vertically (160.0, 160.0)"
    "walk uses its expected travel speed"
    "whole-screen movement stays in visible bounds"
    "manual walk moves horizontally and vertically (-160.0, -160.0)"
    "walk uses its expected travel speed"
    "whole-screen movement stays in visible bounds"
    "manual run moves horizontally and vertically (260.0, 120.0)"
    "run uses its expected travel speed"
    "whole-screen movement stays in visible bounds"
    "expired movement does not restart a route"
    "dragging cancels a running route"
    "DND sleeping holds the same closed-eye image"
    "DND spends 80 percent of a 15 minute cycle asleep"
    "DND has no frequent posture switching"
)
case "$edition" in
    local) ;;
    preview)
        expected+=(
            "local preview has no updater or wardrobe network service"
            "local preview starts with bundled outfits"
            "local preview suspends telemetry collection"
            "local preview preserves a previous stable telemetry queue"
        ) ;;
    *) fail "unknown edition $edition" ;;
esac

# The check names in file order, then the names of the failed ones.
mapfile -t checks < <(sed -n -E 's/^(PASS|FAIL) //p' "$file")
mapfile -t failed < <(sed -n -E 's/^FAIL //p' "$file")
if [[ "$(printf '%s\n' "${checks[@]}")" != "$(printf '%s\n' "${expected[@]}")" ]]; then
    diff <(printf '%s\n' "${expected[@]}") <(printf '%s\n' "${checks[@]}") >&2
    fail "the check lines differ from the expected ones"
fi
if [[ "$(printf '%s\n' "${failed[@]}")" != "$(printf '%s\n' "$@")" ]]; then
    echo "FAIL lines:" >&2
    printf '  %s\n' "${failed[@]}" >&2
    fail "expected exactly $# FAIL line(s)"
fi

# Measurements: two walk displacements and the quiet-mode sampling.
grep -qE '^direction=1\.0, actual displacement=-?[0-9]' "$file" || fail "no right walk measurement"
grep -qE '^direction=-1\.0, actual displacement=-?[0-9]' "$file" || fail "no left walk measurement"
grep -qE '^DND sleeping seconds=[0-9]+/900, transitions=[0-9]+$' "$file" || fail "no quiet-mode measurement"
others=$(grep -vcE '^(PASS|FAIL) |^direction=|^DND sleeping seconds=' "$file")
[[ "$others" == 0 ]] || fail "$others unexpected line(s)"

for capture in walk-right.png walk-left.png strawberry-left.png; do
    [[ -s "$folder/$capture" ]] || fail "missing capture $capture"
done

fixture="$folder/existing-usage-fixture/usage.json"
if [[ "$edition" == preview ]]; then
    [[ "$(cat "$fixture" 2>/dev/null)" == ISOLATED_EXISTING_QUEUE && "$(stat -c %s "$fixture")" == 23 ]] ||
        fail "the usage fixture did not keep its 23 bytes"
else
    [[ ! -e "$folder/existing-usage-fixture" ]] || fail "a usage fixture outside a preview build"
fi
echo "motion-results.txt: ${#checks[@]} checks, ${#failed[@]} failed as expected"
