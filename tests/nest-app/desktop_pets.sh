#!/usr/bin/env bash
# The nest edition's desktop pets in the bundle tests, against the development service of the test:
#   desktop_pets.sh watch RECORD [SECONDS]     (PREPARE, in the background) waits up to SECONDS (20) for the
#                                              pets' windows and records each as "window ID X Y W H NAME"
#   desktop_pets.sh again RECORD               (CHECK) stops the service, launches the copy once more on the
#                                              same data and records the pets' windows the same way
#   desktop_pets.sh rekey                      (PREPARE) makes the keyed copy trust another key than the
#                                              service's
#   desktop_pets.sh pointer PROBE RECORD       (PREPARE) maps a click target under everything, then in the
#                                              background clicks, drags and right-clicks the first pet
# Pet names come from the service's state for the scenario's owner.
set -uo pipefail
here=$(dirname "$0")
checks="$here/bundle_checks.py"
command=$1

names() { "$checks" pet-names "$PEBBO_SERVICE_DIR" | sort -u; }

# The visible windows named after the pets, one line each: "ID NAME".
pet_windows() {
    local name id
    while IFS= read -r name; do
        for id in $(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null); do
            echo "$id $name"
        done
    done < "$PEBBO_SERVICE_DIR/pet-names.txt"
}

# Records the pets' windows once `count` of them show, or what shows after `seconds`.
record_windows() {
    local record=$1 count=$2 seconds=$3 found=""
    local end=$((SECONDS + seconds))
    while ((SECONDS < end)); do
        found=$(pet_windows)
        [[ -n "$found" && $(echo "$found" | wc -l) -ge $count ]] && break
        sleep 0.1
    done
    # Let a just-mapped panel settle in its place.
    sleep 0.5
    found=$(pet_windows)
    : > "$record"
    while read -r id name; do
        [[ -z "$id" ]] && continue
        eval "$(xdotool getwindowgeometry --shell "$id")"
        echo "window $id $X $Y $WIDTH $HEIGHT $name" >> "$record"
    done <<< "$found"
    echo "done" >> "$record"
}

case "$command" in
watch)
    names > "$PEBBO_SERVICE_DIR/pet-names.txt" || exit 1
    record_windows "$2" 2 "${3:-20}" </dev/null >/dev/null 2>&1 &
    ;;
again)
    record=$2
    kill "$("$checks" service-pid "$PEBBO_SERVICE_DIR")" 2>/dev/null
    sleep 0.5
    "$PEBBO_BUNDLE_COPY/bin/pebbo-pet" --local-preview-session "$PEBBO_SERVICE_DIR/fixtures/preview-session.json" \
        > "$record.output" 2>&1 &
    pid=$!
    record_windows "$record" 2 60
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    echo "status $?" >> "$record"
    ;;
rekey)
    python3 - "$PEBBO_BUNDLE_COPY/Info.json" <<'PY'
import base64, json, sys
with open(sys.argv[1], encoding="utf-8") as file:
    info = json.load(file)
info["NestResourceKey"] = base64.b64encode(b"z" * 32).decode()
with open(sys.argv[1], "w", encoding="utf-8") as file:
    json.dump(info, file, ensure_ascii=False, indent=4)
PY
    ;;
pointer)
    probe=$2 record=$3
    names > "$PEBBO_SERVICE_DIR/pet-names.txt" || exit 1
    # The target is mapped before the program starts, so the pets stack above it.
    "$probe" target "$record.presses" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name '^click-target$' >/dev/null 2>&1 && break
        sleep 0.1
    done
    "$0" pointer-run "$probe" "$record" </dev/null >/dev/null 2>&1 &
    ;;
pointer-run)
    probe=$2 record=$3
    work=$(dirname "$record")
    : > "$record"
    note() { echo "$*" >> "$record"; }
    presses() { grep -c "^press " "$record.presses" 2>/dev/null || true; }
    clicks_through() {
        local before
        before=$(presses)
        xdotool mousemove "$1" "$2" click 1
        sleep 0.5
        grep -q "press $1 $2" "$record.presses" && (( $(presses) > before ))
    }
    record_windows "$record.windows" 2 30
    # The pet standing furthest right is clear of the hub window in the middle of the screen.
    read -r _ pid px py pw ph _ < <(grep '^window ' "$record.windows" | sort -k3 -n | tail -1)
    [[ -n "${px:-}" ]] || { note "no pet window"; exit 0; }
    note "pet $px $py $pw $ph"
    # The account's unread letters open their cards over the pets at first; they close by themselves.
    for _ in $(seq 1 60); do
        xdotool search --onlyvisible --name '捎来的话' >/dev/null 2>&1 || break
        sleep 0.5
    done
    sleep 1
    "$probe" grab "$work/sitting.png"
    spots=$("$probe" spots "$work/sitting.png" "$px" "$py" "$pw" "$ph") || { note "no spots: $spots"; exit 0; }
    read -r _ petx pety < <(echo "$spots" | grep '^dog')
    read -r _ clearx cleary < <(echo "$spots" | grep '^clear')
    clicks_through "$clearx" "$cleary" && note "clear-click through" || note "clear-click stopped"
    clicks_through "$petx" "$pety" && note "pet-click through" || note "pet-click stopped"
    # The click's reaction is over before the drag.
    sleep 4
    "$probe" grab "$work/sat-again.png"
    spots=$("$probe" spots "$work/sat-again.png" "$px" "$py" "$pw" "$ph") || { note "no pet after the click"; exit 0; }
    read -r _ petx pety < <(echo "$spots" | grep '^dog')
    xdotool mousemove "$petx" "$pety" mousedown 1
    for step in $(seq 1 15); do
        xdotool mousemove "$((petx - step * 20))" "$((pety - step * 10))"
        sleep 0.03
    done
    xdotool mouseup 1
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$pid")"
    nx=$X ny=$Y
    note "dragged $X $Y $WIDTH $HEIGHT"
    menus_before=$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)
    "$probe" grab "$work/dragged.png"
    spots=$("$probe" spots "$work/dragged.png" "$nx" "$ny" "$pw" "$ph")
    read -r _ petx pety < <(echo "$spots" | grep '^dog')
    xdotool mousemove "$petx" "$pety" click 3
    sleep 1
    menus_after=$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)
    "$probe" grab "$work/menu.png"
    (( menus_after > menus_before )) && note "menu opened" || note "menu missing ($menus_before -> $menus_after)"
    xdotool key Escape
    note "done"
    ;;
*)
    echo "desktop_pets.sh: unknown command $command" >&2
    exit 2
    ;;
esac
