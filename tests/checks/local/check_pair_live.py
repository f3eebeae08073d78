#!/usr/bin/env python3
"""Checks what the pair play live run left in its result folder.

check_pair_live.py FOLDER              a whole outing: six phases, twelve captures, "passed" true
check_pair_live.py --refused FOLDER    a start refused for a too narrow screen: one "waiting" record,
                                       its two captures, "passed" false

Either way the run's own settings must be in the saved document of FOLDER/isolated-user, and the usage
queue must hold the heartbeat that only the store's finish records in so short a run.
"""
import json
import os
import sys

from result_files import png_size

OUTING = ["approach", "invite", "chase", "greet", "rest", "waiting"]
# Both pets' actions on the tick that first sees each phase.
ACTIONS = {"approach": "walk", "invite": "stretch", "chase": "run", "greet": "wave", "rest": "lie",
           "waiting": "lie"}

problems = []


def fail(message):
    problems.append(message)


def load(path):
    try:
        with open(path, "rb") as f:
            return json.load(f)
    except (OSError, ValueError) as error:
        fail(f"{path}: {error}")
        return None


def check_result(folder, refused):
    result = load(os.path.join(folder, "pair-live-result.json"))
    if not isinstance(result, dict):
        return []
    keys = sorted(result)
    if keys != ["autoWanderEnabled", "greatestTravel", "passed", "phases"]:
        fail(f"result keys {keys}")
    if result.get("passed") is not (not refused):
        fail(f"passed is {result.get('passed')!r}")
    if result.get("autoWanderEnabled") is not False:
        fail(f"autoWanderEnabled is {result.get('autoWanderEnabled')!r}")
    travel = result.get("greatestTravel")
    # A refused outing moves nobody on purpose, but a pet placed partly off the narrow screen is
    # pulled back onto it, so only the whole outing's travel is bounded.
    if not isinstance(travel, (int, float)) or (not refused and travel <= 50):
        fail(f"greatestTravel {travel!r}")
    records = result.get("phases") or []
    names = [r.get("phase") for r in records]
    expected = ["waiting"] if refused else OUTING
    if names != expected:
        fail(f"phases {names}, expected {expected}")
    seconds = [r.get("seconds") for r in records]
    if not all(isinstance(s, (int, float)) and 0 < s <= 51 for s in seconds) or seconds != sorted(seconds):
        fail(f"phase times {seconds}")
    if not refused:
        for r in records:
            want = ACTIONS.get(r.get("phase"))
            if (r.get("Pebbo"), r.get("Dusto")) != (want, want):
                fail(f"actions at {r.get('phase')}: {r.get('Pebbo')}, {r.get('Dusto')}; expected {want}")
    return names


def check_captures(folder, names):
    expected = {f"{name}-{pet}.png" for name in names for pet in ("pebbo", "dusto")}
    present = {f for f in os.listdir(folder) if f.endswith(".png")}
    if present != expected:
        fail(f"captures {sorted(present)}, expected {sorted(expected)}")
    for name in sorted(expected & present):
        size = png_size(os.path.join(folder, name))
        if not size or size[0] == 0 or size[1] == 0:
            fail(f"{name} is not a picture")


def check_saved(folder):
    data = os.path.join(folder, "isolated-user")
    state = load(os.path.join(data, "personal.json"))
    if isinstance(state, dict):
        settings = state.get("settings", {})
        wanted = {"wander": False, "idleBehavior": False, "health": False, "bottomOnly": True,
                  "wanderWidth": 1200}
        for key, value in wanted.items():
            if settings.get(key) != value:
                fail(f"saved setting {key} is {settings.get(key)!r}, expected {value!r}")
        family = state.get("family") or {}
        if family.get("display") != "both":
            fail(f"saved display {family.get('display')!r}")
        if (family.get("dusto") or {}).get("outfitID") != "strawberry":
            fail(f"saved Dusto outfit {(family.get('dusto') or {}).get('outfitID')!r}")
    usage = load(os.path.join(data, "usage.json"))
    if isinstance(usage, dict):
        if not any(e.get("name") == "heartbeat" for e in usage.get("events", [])):
            fail("no heartbeat in the usage queue: the store was not finished")


def main():
    args = sys.argv[1:]
    refused = "--refused" in args
    args = [a for a in args if a != "--refused"]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    folder = args[0]
    names = check_result(folder, refused)
    check_captures(folder, names)
    check_saved(folder)
    for problem in problems:
        print("check_pair_live:", problem)
    if problems:
        return 1
    print("pair live refusal confirmed" if refused else "pair live checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
