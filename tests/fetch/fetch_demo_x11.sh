#!/usr/bin/env bash
# The fetch demo on a virtual X11 display with a compositing manager:
#   fetch_demo_x11.sh BUNDLE PROBE WORK [--shots]
# The ball panel takes the mouse only near the ball: a press in its corner reaches the window below, a
# press on the ball grabs it; a flick throws it, the ball window flies, disappears while Pebbo carries it
# home, comes back when it is dropped, and a click on Pebbo's head ends the round. A second launch hands
# over to the running copy and quits at once. With --shots it leaves pictures mid-throw, carrying, at the
# pat bubble and at the heart in WORK/shots.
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
program="$bundle/bin/pebbo-pet"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done' EXIT

fail() { echo "fetch_demo_x11: $*" >&2; exit 1; }
shot() { [[ "$shots" == "--shots" ]] && "$probe" grab "$work/shots/$1.png"; return 0; }
# The id of the visible window with exactly this name, waiting up to 30 s for it.
window() {
    for _ in $(seq 1 300); do
        local id
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
        [[ -n "$id" ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
visible() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# Waits until the named window is (or, with "not", is not) visible; up to $2 seconds.
wait_visible() {
    local name=$1 seconds=$2 negate=${3:-}
    for _ in $(seq 1 $((seconds * 20))); do
        if [[ -n "$negate" ]]; then visible "$name" || return 0; else visible "$name" && return 0; fi
        sleep 0.05
    done
    return 1
}
geometry() { # X Y W H of a window
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$X $Y $WIDTH $HEIGHT"
}

ball_title="捡球试玩 · 小球"
pet_title="Pebbo · 捡球试玩"

xcompmgr >/dev/null 2>&1 & pids+=($!)
"$probe" target "$work/target.log" & pids+=($!)
window click-target >/dev/null || fail "the click target did not appear"

"$program" >"$work/app.log" 2>&1 &
app=$!
pids+=("$app")
window "Velko · Pebbo 捡球试玩（抛球手感版）" >/dev/null || fail "the control window did not appear"
pet=$(window "$pet_title") || fail "the pet panel did not appear"
ball=$(window "$ball_title") || fail "the ball panel did not appear"
sleep 1
shot ready
read -r bx by bw bh < <(geometry "$ball")
read -r px py pw ph < <(geometry "$pet")
echo "ball panel at $bx,$by ${bw}x$bh; pet panel at $px,$py ${pw}x$ph"
((bw == 44 && bh == 44 && pw == 330 && ph == 340)) || fail "panel sizes ${bw}x$bh and ${pw}x$ph"
cx=$((bx + 22)) cy=$((by + 22))

# Far from the ball a press goes through the ball's panel to the window below.
xdotool mousemove "$((bx + 2))" "$((by + 2))" click 1
sleep 0.4
grep -q "press $((bx + 2)) $((by + 2))" "$work/target.log" || fail "a press in the ball panel's corner did not reach the window below"

# On the ball: hover for a frame, press, flick up and to the right, let go.
xdotool mousemove "$cx" "$cy"
sleep 0.1
# One xdotool run, so that the flick keeps its pace.
flick=(mousedown 1 sleep 0.15)
for step in $(seq 1 6); do
    flick+=(mousemove "$((cx + step * 14))" "$((cy - step * 10))" sleep 0.012)
done
xdotool "${flick[@]}" mouseup 1
grep -q "press $cx $cy" "$work/target.log" && fail "the press on the ball fell through to the window below"
sleep 0.15
shot mid-throw
read -r fx fy _ _ < <(geometry "$ball")
echo "ball panel in flight at $fx,$fy"
((fx > bx + 40)) || fail "the ball did not fly to the right ($bx,$by -> $fx,$fy)"

# Pebbo picks it up: the ball window goes while the ball is in its mouth.
wait_visible "$ball_title" 20 not || fail "the ball window stayed while the ball was carried"
echo "ball window unmapped while carried"
sleep 1.8
shot carrying
read -r qx _ _ _ < <(geometry "$pet")
echo "pet panel while carrying at x $qx"
# Dropped at home, the ball is back and Pebbo waits for a pat on its head.
wait_visible "$ball_title" 30 || fail "the ball did not come back after the return"
sleep 0.5
shot pat-bubble
read -r px py _ _ < <(geometry "$pet")
hx=$((px + 165)) hy=$((py + 189))
xdotool mousemove "$hx" "$hy"
sleep 0.15
xdotool click 1
sleep 0.3
shot heart
grep -q "press $hx $hy" "$work/target.log" && fail "the pat on the head fell through to the window below"
wait_visible "$ball_title" 3 not || fail "the pat did not end the round (the ball is still shown)"
echo "pat accepted"

# A second launch ends at once and leaves the first running.
start=$(date +%s%N)
timeout 15 "$program" >"$work/second.log" 2>&1 || fail "the second launch did not end cleanly"
elapsed=$((($(date +%s%N) - start) / 1000000))
echo "second launch ended after ${elapsed} ms"
((elapsed < 5000)) || fail "the second launch took ${elapsed} ms"
((${#pids[@]} > 0)) && kill -0 "$app" 2>/dev/null || fail "the running copy ended"
[[ $(xdotool search --onlyvisible --name "^$pet_title\$" | wc -l) == 1 ]] || fail "a second pet panel appeared"

stop_app() {
    kill -TERM "$app"
    for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && fail "the demo did not end after SIGTERM"
    wait "$app" || fail "the demo ended with status $?"
}
stop_app

# Without a compositing manager the panels are cut to the picture: the window below shows round the pet.
kill "${pids[0]}"
sleep 0.5
"$program" >"$work/app-plain.log" 2>&1 &
app=$!
pids+=("$app")
pet=$(window "$pet_title") || fail "the pet panel did not appear without a compositor"
sleep 1.5
"$probe" grab "$work/shots/no-compositor.png" || fail "no screen grab"
read -r px py pw ph < <(geometry "$pet")
"$probe" spots "$work/shots/no-compositor.png" "$px" "$py" "$pw" "$ph" \
    || fail "without a compositor the pet panel is not cut to the pet"
stop_app
echo "fetch_demo_x11: all checks passed"
