#!/usr/bin/env bash
# The local pets on a virtual X11 display with a compositing manager:
#   desktop_pets_x11.sh BUNDLE PROBE WORK [--shots]
# Both pets appear as separate panels; a click on a transparent pixel of a panel reaches the window
# below while a click on the dog reaches the pet; a drag moves the pet and its position is saved; a
# second launch with "pebbopet://notes" hands the link over and the companion window comes forward.
# With --shots it also leaves pictures of the dogs sitting, walking, with a reminder bubble and with
# the quiet-mode badge in WORK/shots.
set -uo pipefail

bundle=$1 probe=$2 work=$3 shots=${4:-}
if [[ -z "${PEBBO_IN_XVFB:-}" ]]; then
    rm -rf "$work" && mkdir -p "$work/xdg-data" "$work/xdg-config" "$work/runtime" "$work/shots"
    chmod 700 "$work/runtime"
    export PEBBO_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" "$@"
fi

export XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config" XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=xcb
unset PEBBO_DATA_DIR
program="$bundle/bin/pebbo-pet"
personal="$XDG_DATA_HOME/PebboPet/personal.json"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done' EXIT

fail() { echo "desktop_pets_x11: $*" >&2; exit 1; }

xcompmgr >/dev/null 2>&1 & pids+=($!)
"$probe" target "$work/target.log" & pids+=($!)

app=""
start_app() {
    "$program" >"$work/app.log" 2>&1 &
    app=$!
    pids+=("$app")
}
stop_app() {
    kill -TERM "$app"
    for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && fail "the program did not end after SIGTERM"
    wait "$app" || fail "the program ended with status $?"
}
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
# Edits the saved document with a Python expression on `d`.
edit() {
    python3 - "$personal" "$1" <<'PY'
import json, sys
path, change = sys.argv[1], sys.argv[2]
d = json.load(open(path))
exec(change)
json.dump(d, open(path, "w"), indent=2, sort_keys=True)
PY
}

# The target must be mapped before the pets, so that they stack above it.
window click-target >/dev/null || fail "the click target did not appear"

# First launch writes the default document; then both pets are asked for.
start_app
window "Pebbo 的小窝" >/dev/null || fail "the first launch did not finish"
stop_app
[[ -f "$personal" ]] || fail "no saved document at $personal"
edit 'd["family"] = {"display": "both", "selected": "pebbo", "dusto": {"size": 180, "outfitID": "natural"}}; d["settings"]["wander"] = False'

start_app
pebbo=$(window Pebbo) || fail "the Pebbo panel did not appear"
dusto=$(window Dusto) || fail "the Dusto panel did not appear"
[[ "$pebbo" != "$dusto" ]] || fail "both pets share one window"
# The launch ends with the companion window; it does not hide the pets at the screen's bottom right.
window "Pebbo 的小窝" >/dev/null || fail "the companion window did not appear"
sleep 1.5
# The local edition paints with the raster engine: the GL driver (with mesa, LLVM too, tens of MB) stays
# out of its process, and the web engine's start-up context failing for it leaves no warning.
gl=$(grep -oE '/[^ ]*(/dri/|libGLX_|libLLVM)[^ ]*' "/proc/$app/maps" | sort -u)
[[ -z "$gl" ]] || fail "the local edition loaded the GL driver: $gl"
grep -q "OpenGL context" "$work/app.log" && fail "the launch warned about OpenGL: $(cat "$work/app.log")"
"$probe" grab "$work/shots/sitting.png" || fail "no screen grab"
read -r px py pw ph < <(geometry "$pebbo")
read -r dx dy _ _ < <(geometry "$dusto")
echo "Pebbo panel at $px,$py ${pw}x$ph; Dusto panel at $dx,$dy"
[[ "$px" != "$dx" ]] || fail "the two panels are in the same place"

spots=$("$probe" spots "$work/shots/sitting.png" "$px" "$py" "$pw" "$ph") || fail "no dog or no clear pixel in the panel: $spots"
read -r _ dogx dogy < <(echo "$spots" | grep '^dog')
read -r _ clearx cleary < <(echo "$spots" | grep '^clear')
echo "dog pixel $dogx,$dogy; transparent pixel $clearx,$cleary"

# A click on a transparent pixel of the panel reaches the window below.
xdotool mousemove "$clearx" "$cleary" click 1
sleep 0.5
grep -q "press $clearx $cleary" "$work/target.log" || fail "a click on a transparent pixel did not reach the window below"
# The pointer over the dog is in the pet's window.
eval "$(xdotool mousemove "$dogx" "$dogy" getmouselocation --shell)"
[[ "$WINDOW" == "$pebbo" ]] || fail "the pointer over the dog is in window $WINDOW, not the pet's $pebbo"

# A drag moves the pet and the new place is saved.
xdotool mousedown 1
for step in $(seq 1 15); do
    xdotool mousemove "$((dogx - step * 20))" "$((dogy - step * 10))"
    sleep 0.03
done
xdotool mouseup 1
sleep 1.2
read -r nx ny _ _ < <(geometry "$pebbo")
echo "Pebbo panel after the drag: $nx,$ny"
((px - nx > 250 && py - ny > 100)) || fail "the drag did not move the pet ($px,$py -> $nx,$ny)"
grep -q "press $dogx $dogy" "$work/target.log" && fail "the press on the dog fell through to the window below"
saved_x=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["settings"].get("positionX", ""))' "$personal")
[[ -n "$saved_x" ]] || fail "the dragged position was not saved"
echo "saved positionX $saved_x"

# A click on the dog in its new place reaches the pet, not the window below.
"$probe" grab "$work/shots/dragged.png"
spots=$("$probe" spots "$work/shots/dragged.png" "$nx" "$ny" "$pw" "$ph") || fail "no dog after the drag: $spots"
read -r _ dogx dogy < <(echo "$spots" | grep '^dog')
xdotool mousemove "$dogx" "$dogy" click 1
sleep 0.5
grep -q "press $dogx $dogy" "$work/target.log" && fail "a click on the dog fell through to the window below"

# A second launch with a link hands it to the running copy and ends.
timeout 15 "$program" "pebbopet://notes" || fail "the launch with a link did not end cleanly"
window "Pebbo 的小窝" >/dev/null || fail "the companion window did not come forward"
sleep 1
"$probe" grab "$work/shots/companion-notes.png"
kill -0 "$app" 2>/dev/null || fail "the running copy ended"
stop_app

if [[ "$shots" == "--shots" ]]; then
    # Walking: wandering on, the first walk starts 25 s after launch.
    edit 'd["settings"]["wander"] = True; d["settings"]["running"] = False'
    start_app
    window "Pebbo 的小窝" >/dev/null || fail "no companion window"
    sleep 26
    "$probe" grab "$work/shots/walking-1.png"
    sleep 0.7
    "$probe" grab "$work/shots/walking-2.png"
    stop_app
    # A due reminder: the bubble over Pebbo; in quiet mode the badge.
    edit 'd["settings"]["wander"] = False; d["reminders"] = [{"id": "6F1C9E2A-1111-4A2B-9C3D-2E4F5A6B7C8D", "title": "喝一杯温水，再伸个懒腰", "due": 0, "repeatRule": "once", "done": False}]'
    start_app
    window "Pebbo 的小窝" >/dev/null || fail "no companion window"
    sleep 1.5
    "$probe" grab "$work/shots/bubble.png"
    stop_app
    edit 'd["settings"]["dnd"] = True'
    start_app
    window "Pebbo 的小窝" >/dev/null || fail "no companion window"
    sleep 1.5
    "$probe" grab "$work/shots/badge.png"
    stop_app
fi
echo "desktop_pets_x11: all checks passed"
