#!/usr/bin/env bash
# The social features' cards on a virtual X11 display with a compositing manager:
#   nest_social_cards_x11.sh PROGRAM PACKS WORK [--shots]
# Three invitation cards stand at the top right, each 205 points below the one before, as windows
# titled "朋友来敲门"; a letter card titled after its sender floats centred above the first pet. The close
# button of the first invitation takes only that card away, and the others stay where they are; "收好"
# on the letter card runs its keep, whose failure shows the red line. With --shots the program's tour
# leaves its captures in WORK/shots.
set -uo pipefail

program=$1 packs=$2 work=$3 extra=${4:-}
if [[ -z "${PEBBO_IN_XVFB:-}" ]]; then
    rm -rf "$work" && mkdir -p "$work/runtime" "$work/shots"
    chmod 700 "$work/runtime"
    export PEBBO_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" "$@"
fi

export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
log="$work/cards.log"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done' EXIT

fail() { echo "nest_social_cards_x11: $*" >&2; exit 1; }

xcompmgr >/dev/null 2>&1 & pids+=($!)

if [[ "$extra" == "--shots" ]]; then
    "$program" tour "$packs" "$work/tour" "$work/shots" || fail "the tour failed"
    exit 0
fi

# Waits until the log's newest line starting with the word matches the pattern.
logged() {
    for _ in $(seq 1 50); do
        grep "^$1 " "$log" 2>/dev/null | tail -1 | grep -qE "$2" && return 0
        sleep 0.1
    done
    return 1
}
geometry() { # X Y W H of a window
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$X $Y $WIDTH $HEIGHT"
}

"$program" cards "$packs" "$work/program" "$log" >"$work/program.log" 2>&1 & pids+=($!)
for _ in $(seq 1 300); do grep -q '^ready$' "$log" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready$' "$log" || fail "the program did not get ready"
# The windows map a little after the program is ready, later under load.
for _ in $(seq 1 100); do
    (($(xdotool search --onlyvisible --name '^朋友来敲门$' | wc -l) == 3)) &&
        xdotool search --onlyvisible --name '^阿树 捎来的话$' >/dev/null && break
    sleep 0.1
done
sleep 0.3 # let the window manager settle the last placement

mapfile -t invitations < <(xdotool search --onlyvisible --name '^朋友来敲门$')
((${#invitations[@]} == 3)) || fail "expected three invitation windows, found ${#invitations[@]}"
tops=()
for id in "${invitations[@]}"; do
    read -r x y w h <<<"$(geometry "$id")"
    ((x == 1920 - 360 && w == 340 && h == 190)) || fail "an invitation card stands at $x,$y ${w}x$h"
    tops+=("$y:$id")
done
mapfile -t sorted < <(printf '%s\n' "${tops[@]}" | sort -n)
[[ "${sorted[0]%%:*} ${sorted[1]%%:*} ${sorted[2]%%:*}" == "25 230 435" ]] ||
    fail "the cards' tops are ${sorted[*]}, not 25 230 435"

letter=$(xdotool search --onlyvisible --name '^阿树 捎来的话$' | head -1)
[[ -n "$letter" ]] || fail "the letter card did not appear"
pebbo=$(xdotool search --onlyvisible --name '^Pebbo$' | head -1)
[[ -n "$pebbo" ]] || fail "the pet's panel did not appear"
read -r lx ly lw lh <<<"$(geometry "$letter")"
read -r px py pw ph <<<"$(geometry "$pebbo")"
((lw == 280 && lh == 112)) || fail "the letter card is ${lw}x$lh"
((lx + lw / 2 - (px + pw / 2) <= 1 && px + pw / 2 - (lx + lw / 2) <= 1)) || fail "the letter card is not centred over the pet"
((ly + lh < py + ph && ly > py)) || fail "the letter card does not float over the pet's head ($ly+$lh in $py+$ph)"

# The first card's close button puts only that card away.
first=${sorted[0]#*:}
read -r x y w h <<<"$(geometry "$first")"
xdotool mousemove $((x + w - 21 - 11)) $((y + 21 + 11)) click 1
logged open '^open [bc]{32},[bc]{32}$' || fail "the close button did not take the first card away"
mapfile -t left < <(xdotool search --onlyvisible --name '^朋友来敲门$')
((${#left[@]} == 2)) || fail "${#left[@]} invitation windows remain"
for id in "${left[@]}"; do
    read -r x y w h <<<"$(geometry "$id")"
    [[ "$y" == 230 || "$y" == 435 ]] || fail "a remaining card moved to $y"
done

# "收好" runs the keep; the failed keep shows the red line.
xdotool mousemove $((lx + lw - 14 - 12)) $((ly + lh - 14 - 8)) click 1
logged keep '^keep 1111111111111111aaaaaaaaaaaaaaaa$' || fail "the keep button did not run the keep"
logged letter '暂未收好' || fail "the failed keep showed no error"
echo "nest_social_cards_x11: ok"
