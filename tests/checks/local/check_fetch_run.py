#!/usr/bin/env python3
"""Checks the result folder of the fetch demo's check run.

    check_fetch_run.py RESULT_DIR [--fling] [--left] [--timing-only]
                       [--expect-failed CHECK | --expect-load-failure | --expect-no-round]
"""
import json
import os
import sys

from result_files import png_size

KEYS = {
    "checks", "passed", "error", "stages", "lifecycle", "movementTicks", "tickP95Ms", "tickMaxMs",
    "actualMovementDraws", "movementDrawP95Ms", "movementDrawMaxMs", "fling", "throwTraceColumns",
    "throwPeakHeight", "timingOnly", "pickupContactMaxErrorPoints", "naturalnessApproved", "scope",
}
STAGES = ["celebrating", "chasing", "dropping", "finished", "lifting", "lowering", "returning", "turning",
          "waitingForPat"]
COLUMNS = ["seconds", "x", "heightAboveFloor", "velocityX", "velocityY", "rotationRadians", "squash"]
FLING_CHECKS = ["fling-handlers-retain-direction-and-upward-speed", "flight-uses-work-area-height",
                "fling-has-an-airborne-arc", "fling-lands-with-an-elastic-impact", "fling-has-air-and-rolling-motion"]


def fail(message):
    print("check_fetch_run: " + message, file=sys.stderr)
    sys.exit(1)


def pictures(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".png"))


def main():
    args = sys.argv[1:]
    folder = args[0]
    fling = "--fling" in args
    timing_only = "--timing-only" in args
    expected_failure = args[args.index("--expect-failed") + 1] if "--expect-failed" in args else None
    with open(os.path.join(folder, "native-checks.json")) as f:
        result = json.load(f)
    if set(result) != KEYS:
        fail("keys differ: %s" % sorted(set(result) ^ KEYS))
    checks = result["checks"]
    if result["scope"] != "Pebbo natural only; local preview; no production change" or result["naturalnessApproved"]:
        fail("scope or naturalness changed")

    if "--expect-load-failure" in args:
        if checks != {"load": False, "display-awake-at-end": True} or result["passed"] or not result["error"]:
            fail("a failed load must record only load false: %s %r" % (checks, result["error"]))
        if pictures(folder):
            fail("a failed load wrote pictures")
        print("fetch run: load failure confirmed")
        return
    if "--expect-no-round" in args:
        if checks.get("round-started") is not False or result["passed"]:
            fail("no round must be recorded: %s" % checks)
        if result["error"] != "No round: the visible frame is smaller than 600 by 400 points":
            fail("error text: %r" % result["error"])
        print("fetch run: no-round end confirmed")
        return

    failed = sorted(name for name, ok in checks.items() if not ok)
    if expected_failure:
        if failed != [expected_failure] or result["passed"]:
            fail("expected exactly %s to fail, failed: %s" % (expected_failure, failed))
    elif failed or not result["passed"] or result["error"] != "":
        fail("failed checks %s, error %r" % (failed, result["error"]))
    for name in FLING_CHECKS:
        if (name in checks) != fling:
            fail("fling check %s present=%s" % (name, name in checks))
    if result["fling"] != fling or result["timingOnly"] != timing_only:
        fail("modifier flags recorded wrongly")
    if result["stages"] != STAGES:
        fail("stages %s" % result["stages"])
    if result["lifecycle"] != ["sleep", "wake"]:
        fail("lifecycle %s" % result["lifecycle"])
    if result["throwTraceColumns"] != COLUMNS:
        fail("trace columns %s" % result["throwTraceColumns"])
    if result["movementTicks"] < 60 or result["actualMovementDraws"] < 10:
        fail("too few movement ticks or draws")
    if not 0 < result["tickP95Ms"] <= result["tickMaxMs"]:
        fail("tick timing %s %s" % (result["tickP95Ms"], result["tickMaxMs"]))
    if not result["pickupContactMaxErrorPoints"] < 3:
        fail("pick-up contact error %s" % result["pickupContactMaxErrorPoints"])
    with open(os.path.join(folder, "throw-trace.json")) as f:
        trace = json.load(f)
    if not trace or any(len(row) != 7 or not all(isinstance(v, (int, float)) for v in row) for row in trace):
        fail("trace rows must hold seven numbers")
    peak = max(row[2] for row in trace)
    if abs(peak - result["throwPeakHeight"]) > 1e-9:
        fail("peak height %s differs from the trace's %s" % (result["throwPeakHeight"], peak))
    if "--left" in args and trace[-1][1] >= trace[0][1]:
        fail("the ball went right on a left run")

    names = pictures(folder)
    if timing_only:
        if names:
            fail("timing only wrote pictures: %s" % names)
    else:
        sizes = {"mouth-and-gait-contact-sheet.png": (1024, 2048), "bite-before-after.png": (768, 430)}
        for stage in STAGES:
            if stage != "finished":
                sizes[stage + ".png"] = (330, 340)
        if sorted(sizes) != names:
            fail("pictures %s, expected %s" % (names, sorted(sizes)))
        for name, size in sizes.items():
            if png_size(os.path.join(folder, name)) != size:
                fail("%s is %s, expected %s" % (name, png_size(os.path.join(folder, name)), size))
    print("fetch run: %d checks, %s" % (len(checks), "failure confirmed" if expected_failure else "passed"))


if __name__ == "__main__":
    main()
