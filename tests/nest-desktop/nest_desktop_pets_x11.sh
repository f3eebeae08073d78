#!/usr/bin/env bash
# Two nest desktop pets on a virtual X11 display with a compositing manager:
#   nest_desktop_pets_x11.sh PROGRAM PACKS PROBE WORK [--shots | --measure]
# The pets appear as two panels named after them; a click on a transparent pixel of a panel reaches the
# window below, a click on a pet does not and makes it speak; a drag moves the pet and its onMove hook
# reports the new place; a right click builds its menu. The click-through check aimed at a pet's opaque
# pixel must fail. With --shots the program's tour leaves its captures in WORK/shots; with --measure it
# prints the cost of two pets sitting, in quiet mode and walking.
set -uo pipefail

program=$1 packs=$2 probe=$3 work=$4 extra=${5:-}
if [[ -z "${PEBBO_IN_XVFB:-}" ]]; then
    rm -rf "$work" && mkdir -p "$work/runtime" "$work/shots"
    chmod 700 "$work/runtime"
    export PEBBO_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" "$@"
fi

export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
log="$work/hooks.log"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done' EXIT

fail() { echo "nest_desktop_pets_x11: $*" >&2; exit 1; }

xcompmgr >/dev/null 2>&1 & pids+=($!)

if [[ "$extra" == "--measure" ]]; then
    for scenario in sitting quiet walking; do
        "$program" measure "$packs" "$work/measure-$scenario" "$scenario" 20 || fail "measuring $scenario failed"
    done
    exit 0
fi
if [[ "$extra" == "--shots" ]]; then
    "$program" tour "$packs" "$work/tour" "$work/shots" || fail "the tour failed"
    exit 0
fi

"$probe" target "$work/target.log" & pids+=($!)

# Waits for a visible window with exactly this name and prints its id.
window() {
    for _ in $(seq 1 300); do
        local id
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
        [[ -n "$id" ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
geometry() { # X Y W H of a window
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$X $Y $WIDTH $HEIGHT"
}
# Waits until the hook log has a line matching the pattern.
logged() {
    for _ in $(seq 1 50); do
        grep -qE "$1" "$log" && return 0
        sleep 0.1
    done
    return 1
}
presses() { grep -c "^press " "$work/target.log" || true; }
# Clicks at a screen point and tells whether the press reached the window below.
clicks_through() {
    local before
    before=$(presses)
    xdotool mousemove "$1" "$2" click 1
    sleep 0.5
    grep -q "press $1 $2" "$work/target.log" && (( $(presses) > before ))
}

# The target must be mapped before the pets, so that they stack above it.
window click-target >/dev/null || fail "the click target did not appear"
"$program" pointer "$packs" "$work/program" "$log" >"$work/program.log" 2>&1 & pids+=($!)
pebbo=$(window Pebbo) || fail "the Pebbo panel did not appear"
zell=$(window Zell) || fail "the Zell panel did not appear"
[[ "$pebbo" != "$zell" ]] || fail "both pets share one window"
logged '^ready$' || fail "the program did not get ready"
sleep 1
"$probe" grab "$work/shots/sitting.png" || fail "no screen grab"
read -r px py pw ph < <(geometry "$pebbo")
read -r zx zy _ _ < <(geometry "$zell")
echo "Pebbo panel at $px,$py ${pw}x$ph; Zell panel at $zx,$zy"
[[ "$px" != "$zx" ]] || fail "the two panels are in the same place"

spots=$("$probe" spots "$work/shots/sitting.png" "$px" "$py" "$pw" "$ph") || fail "no pet or no clear pixel in the panel: $spots"
read -r _ petx pety < <(echo "$spots" | grep '^dog')
read -r _ clearx cleary < <(echo "$spots" | grep '^clear')
echo "pet pixel $petx,$pety; transparent pixel $clearx,$cleary"

clicks_through "$clearx" "$cleary" || fail "a click on a transparent pixel did not reach the window below"
# The same check aimed at the pet must fail: the pet takes the click, and it reacts and speaks.
clicks_through "$petx" "$pety" && fail "a click on the pet fell through to the window below"
logged '^action Pebbo ' || fail "the click on the pet did not reach it"
logged '^speech Pebbo .* shown$' || fail "no bubble after the click on the pet"
sleep 0.3
"$probe" grab "$work/shots/bubble.png"

# A drag moves the pet and onMove reports where it is now (y up: the screen is 1080 high). The click's
# reaction is over first, so the pet stands as before.
sleep 4
"$probe" grab "$work/shots/sat-again.png"
spots=$("$probe" spots "$work/shots/sat-again.png" "$px" "$py" "$pw" "$ph") || fail "no pet after the reaction: $spots"
read -r _ petx pety < <(echo "$spots" | grep '^dog')
xdotool mousemove "$petx" "$pety" mousedown 1
for step in $(seq 1 15); do
    xdotool mousemove "$((petx - step * 20))" "$((pety - step * 10))"
    sleep 0.03
done
xdotool mouseup 1
logged '^move Pebbo ' || fail "the drag reported no move"
sleep 0.3
read -r nx ny _ nh < <(geometry "$pebbo")
echo "Pebbo panel after the drag: $nx,$ny"
((px - nx > 250 && py - ny > 100)) || fail "the drag did not move the pet ($px,$py -> $nx,$ny)"
read -r _ _ mx my < <(grep '^move Pebbo ' "$log" | tail -1)
[[ "${mx%.*}" == "$nx" && "${my%.*}" == "$((1080 - ny - nh))" ]] || fail "onMove said $mx,$my for a panel at $nx,$ny"

# A right click on the pet builds its menu, which opens.
"$probe" grab "$work/shots/dragged.png"
spots=$("$probe" spots "$work/shots/dragged.png" "$nx" "$ny" "$pw" "$ph") || fail "no pet after the drag: $spots"
read -r _ petx pety < <(echo "$spots" | grep '^dog')
xdotool mousemove "$petx" "$pety" click 3
logged '^menu Pebbo$' || fail "the right click did not build the menu"
sleep 0.5
"$probe" grab "$work/shots/menu.png"
xdotool key Escape
echo "nest_desktop_pets_x11: all checks passed"
