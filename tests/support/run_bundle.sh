#!/usr/bin/env bash
# Runs a bundle's executable on a virtual display with a time-out and checks how it ends.
#   run_bundle.sh --bundle DIR --work DIR [--timeout S] [--expect-exit N] [--running S]
#                 [--compositor] [--screen WxH] [--check "COMMAND"] -- ARGS...
# ARGS may name @RESULT_DIR@, a fresh folder that CHECK then sees as $PEBBO_RESULT_DIR.
# The program's data lives under the work folder, never in the user's own folders.
set -uo pipefail

bundle="" work="" timeout_s=120 expect_exit=0 running="" compositor=0 check="" screen=1920x1080
while (($#)); do
    case "$1" in
        --bundle) bundle=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --timeout) timeout_s=$2; shift 2 ;;
        --expect-exit) expect_exit=$2; shift 2 ;;
        --running) running=$2; shift 2 ;;
        --compositor) compositor=1; shift ;;
        --screen) screen=$2; shift 2 ;;
        --check) check=$2; shift 2 ;;
        --) shift; break ;;
        *) echo "run_bundle: unknown option $1" >&2; exit 2 ;;
    esac
done

if [[ -z "${PEBBO_IN_XVFB:-}" ]]; then
    rm -rf "$work" && mkdir -p "$work/result" "$work/xdg-data" "$work/xdg-config" "$work/runtime"
    chmod 700 "$work/runtime"
    export PEBBO_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp" "$0" --bundle "$bundle" --work "$work" \
        --timeout "$timeout_s" --expect-exit "$expect_exit" ${running:+--running "$running"} \
        $( ((compositor)) && echo --compositor) ${check:+--check "$check"} -- "$@"
fi

export XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config" XDG_RUNTIME_DIR="$work/runtime"
export PEBBO_RESULT_DIR="$work/result" QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1
unset PEBBO_DATA_DIR

args=()
for a in "$@"; do args+=("${a//@RESULT_DIR@/$PEBBO_RESULT_DIR}"); done

if ((compositor)); then
    xcompmgr >/dev/null 2>&1 &
    compositor_pid=$!
    trap 'kill $compositor_pid 2>/dev/null' EXIT
    sleep 0.3
fi

program="$bundle/bin/pebbo-pet"
if [[ -n "$running" ]]; then
    "$program" "${args[@]}" &
    pid=$!
    sleep "$running"
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "run_bundle: the program ended by itself with status $? within ${running}s" >&2
        exit 1
    fi
    kill -TERM "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        echo "run_bundle: the program did not end within 10 s of SIGTERM" >&2
        exit 1
    fi
    wait "$pid"
    status=$?
else
    timeout --kill-after=10 "$timeout_s" "$program" "${args[@]}"
    status=$?
    if ((status == 124 || status == 137)); then
        echo "run_bundle: timed out after ${timeout_s}s" >&2
        exit 1
    fi
fi

if [[ "$status" != "$expect_exit" ]]; then
    echo "run_bundle: exit status $status, expected $expect_exit" >&2
    exit 1
fi
if [[ -n "$check" ]]; then
    bash -c "$check" || { echo "run_bundle: check failed: $check" >&2; exit 1; }
fi
exit 0
