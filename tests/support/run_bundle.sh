#!/usr/bin/env bash
# Runs a bundle's executable on a virtual display with a time-out and checks how it ends.
#   run_bundle.sh --bundle DIR --work DIR [--timeout S] [--expect-exit N] [--running S]
#                 [--compositor] [--screen WxH] [--check "COMMAND"]
#                 [--nest-service SCENARIO --service-binary PATH [--nest-service-args "FLAGS"]]
#                 [--prepare "COMMAND"] [--ready "COMMAND"] -- ARGS...
# With --ready, --running is an upper bound: the program is ended as soon as READY succeeds.
# ARGS may name @RESULT_DIR@, a fresh folder that CHECK then sees as $PEBBO_RESULT_DIR.
# The program's data lives under the work folder, never in the user's own folders.
# With --nest-service the development nest service runs for the scenario on a free port, writing into
# <work>/service (@SERVICE_DIR@ in ARGS), and the program run is a copy of the bundle keyed to it;
# PREPARE runs before the program, and PREPARE and CHECK see $PEBBO_SERVICE_DIR and $PEBBO_BUNDLE_COPY.
# Without --running, the program's standard output and error are kept in <work>/output/stdout and stderr.
set -uo pipefail

original=("$@")
bundle="" work="" timeout_s=120 expect_exit=0 running="" compositor=0 check="" screen=1920x1080
nest_service="" service_binary="" nest_service_args="" prepare="" ready=""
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
        --nest-service) nest_service=$2; shift 2 ;;
        --service-binary) service_binary=$2; shift 2 ;;
        --nest-service-args) nest_service_args=$2; shift 2 ;;
        --prepare) prepare=$2; shift 2 ;;
        --ready) ready=$2; shift 2 ;;
        --) shift; break ;;
        *) echo "run_bundle: unknown option $1" >&2; exit 2 ;;
    esac
done

if [[ -z "${PEBBO_IN_XVFB:-}" ]]; then
    rm -rf "$work" && mkdir -p "$work/result" "$work/xdg-data" "$work/xdg-config" "$work/runtime"
    chmod 700 "$work/runtime"
    export PEBBO_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp" "$0" "${original[@]}"
fi

export XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config" XDG_RUNTIME_DIR="$work/runtime"
export PEBBO_RESULT_DIR="$work/result" QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1
# Single-instance sockets live in the temporary folder: each run gets its own, so parallel runs of
# one bundle never hand over to each other. It stays short, since a socket's path has at most 107 bytes.
TMPDIR=$(mktemp -d -t pebbo-run-XXXXXX) || exit 1
export TMPDIR
unset PEBBO_DATA_DIR

compositor_pid="" service_pid=""
cleanup() {
    [[ -n "$compositor_pid" ]] && kill "$compositor_pid" 2>/dev/null
    rm -rf "$TMPDIR"
    if [[ -n "$service_pid" ]]; then
        kill -TERM "$service_pid" 2>/dev/null
        wait "$service_pid" 2>/dev/null
    fi
}
trap cleanup EXIT

if [[ -n "$nest_service" ]]; then
    service_dir="$work/service"
    mkdir -p "$service_dir"
    # shellcheck disable=SC2086 # the flags are words
    "$service_binary" --listen 127.0.0.1:0 --out "$service_dir" --scenario "$nest_service" \
        --log "$service_dir/requests.log" $nest_service_args > "$service_dir/ready.json" &
    service_pid=$!
    for _ in $(seq 200); do
        [[ -s "$service_dir/service-info.json" ]] && break
        kill -0 "$service_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ ! -s "$service_dir/service-info.json" ]]; then
        echo "run_bundle: the nest service did not start" >&2
        exit 1
    fi
    key_bundle="$(dirname "$0")/../../support/nest-service/key-bundle.sh"
    "$key_bundle" "$service_dir/service-info.json" "$bundle" "$work/bundle" || exit 1
    bundle="$work/bundle"
    export PEBBO_SERVICE_DIR="$service_dir" PEBBO_BUNDLE_COPY="$bundle"
fi

args=()
for a in "$@"; do
    a="${a//@RESULT_DIR@/$PEBBO_RESULT_DIR}"
    [[ -n "$nest_service" ]] && a="${a//@SERVICE_DIR@/$PEBBO_SERVICE_DIR}"
    args+=("$a")
done

if ((compositor)); then
    xcompmgr >/dev/null 2>&1 &
    compositor_pid=$!
    sleep 0.3
fi

if [[ -n "$prepare" ]]; then
    bash -c "$prepare" || { echo "run_bundle: prepare failed: $prepare" >&2; exit 1; }
fi

program="$bundle/bin/pebbo-pet"
if [[ -n "$running" ]]; then
    "$program" "${args[@]}" &
    pid=$!
    if [[ -n "$ready" ]]; then
        # A loaded machine may take much longer than a quiet one to get there, so wait on the condition.
        deadline=$((SECONDS + running))
        until ((SECONDS >= deadline)) || ! kill -0 "$pid" 2>/dev/null || bash -c "$ready" >/dev/null 2>&1; do
            sleep 0.5
        done
    else
        sleep "$running"
    fi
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
    # The output is kept for CHECK in <work>/output and shown after the run.
    mkdir -p "$work/output"
    timeout --kill-after=10 "$timeout_s" "$program" "${args[@]}" >"$work/output/stdout" 2>"$work/output/stderr"
    status=$?
    cat "$work/output/stdout"
    cat "$work/output/stderr" >&2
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
