#!/usr/bin/env bash
# Started in the background before the first copy of the nest edition runs (as a bundle test's PREPARE):
# once that copy has polled the service (so its start-up is over), closes its hub window, launches the
# bundle a second time and records what happened: whether the window was mapped, unmapped after
# closing, the second copy's exit status and whether the first copy showed its window again.
#   second_launch.sh PROBE RECORD
probe=$1 record=$2
state() { "$probe" mapped "Velko"; }
wait_for() {
    for _ in $(seq 300); do
        [[ "$(state)" == "$1" ]] && return 0
        sleep 0.1
    done
    return 1
}
polled() {
    for _ in $(seq 300); do
        grep -q '"path":"/api/nest/state"' "$PEBBO_SERVICE_DIR/requests.log" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
{
    polled || echo "polled=no"
    wait_for mapped && echo "first=mapped" || echo "first=$(state)"
    # A close that arrives while the window is still settling can be lost: ask again.
    for _ in 1 2 3; do
        "$probe" close "Velko"
        for _ in $(seq 20); do [[ "$(state)" == unmapped ]] && break 2; sleep 0.1; done
    done
    [[ "$(state)" == unmapped ]] && echo "closed=unmapped" || echo "closed=$(state)"
    timeout 20 "$PEBBO_BUNDLE_COPY/bin/pebbo-pet" > "$record.second-output" 2>&1 </dev/null
    echo "second=$?"
    wait_for mapped && echo "again=mapped" || echo "again=$(state)"
} > "$record" 2>&1 </dev/null
