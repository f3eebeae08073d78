#!/usr/bin/env python3
"""Checks of the art run's bundle tests, one per subcommand; each exits non-zero with a reason.

  art_checks.py full RESULT_DIR DIR:OUTFIT...   every check true, the six keys, the captures of each pack
  art_checks.py rest RESULT_DIR FIXTURE_DIR     zell's registered nibble and treat frames in every outfit
  art_checks.py lick RESULT_DIR FIXTURE_DIR     wumi's lick timing in every outfit, none for zell
  art_checks.py faults RESULT_DIR CHECK...      completed, with exactly these checks false
  art_checks.py stopped RESULT_DIR TEXT         stopped early with this failure text
  art_checks.py nothing RESULT_DIR              no result file
  art_checks.py pad FIXTURE COPY SIZE           writes a copy of the fixture padded with blanks to SIZE bytes
"""
import json
import os
import sys

from nest_results import Checks  # noqa: E402

checks = Checks("art")
fail = checks.fail
private = checks.private
picture = checks.picture

RESULT = "art-integration.json"
KEYS = ["checks", "display", "metrics", "naturalnessApproved", "passed", "scope"]
NATIVE = "native rendering, motion timing, blink anchors and size bounds"
DAILY = "daily actions, blink anchors and size bounds; historical gait NOT accepted or timing-tested"


def result(folder):
    path = os.path.join(folder, RESULT)
    private(path)
    with open(path, encoding="utf-8") as file:
        document = json.load(file)
    if sorted(document) != KEYS:
        fail("keys %r" % sorted(document))
    if document["naturalnessApproved"] is not False:
        fail("naturalnessApproved is not false")
    if sorted(document["display"]) != ["awakeAtEnd", "awakeAtStart"]:
        fail("display %r" % document["display"])
    return document


def outfits(fixture, pet):
    return sorted(name[:-4] for name in os.listdir(os.path.join(fixture, pet)) if name.endswith(".png"))


def completed(document):
    if "completed" in document["checks"]:
        fail("the run stopped early: %r" % document["metrics"].get("failure"))


def no_keys(document, prefix):
    found = [key for key in list(document["checks"]) + list(document["metrics"]) if key.startswith(prefix)]
    if found:
        fail("unexpected keys %r" % found[:5])


def full(folder, packs):
    document = result(folder)
    completed(document)
    checks = document["checks"]
    false = sorted(name for name, value in checks.items() if value is not True)
    if false or document["passed"] is not True:
        fail("checks false: %r" % false)
    if document["scope"] != NATIVE:
        fail("scope %r" % document["scope"])
    for pack in packs:
        pet, outfit = pack.split(":")
        for pose in ("sit", "belly", "stretch", "lie-stable"):
            picture(folder, "%s-%s-%s.png" % (pet, outfit, pose))
        picture(folder, pet + "-envelope.png")
        for gait in ("walk", "run"):
            for side in ("left", "right"):
                for sample in (10, 30, 50, 70):
                    picture(folder, "%s-%s-%s-sample-%d.png" % (pet, gait, side, sample))
        for key in ("%s-speciesMenu" % pet, "%s-speech-savedLocally" % pet, "%s-%s-renderedBlinkAnchor" % (pet, outfit)):
            if key not in checks:
                fail("no check " + key)
    for size in (110, 260):
        if not any(name.startswith("speech-") and name.endswith("-%d.png" % size) for name in os.listdir(folder)):
            fail("no speech picture at %d" % size)
    live = {key: value for key, value in document["metrics"].items() if key.startswith("live-")}
    draws = [key for key in checks if key.startswith("draw-")]
    if not live or not draws:
        fail("no gait cadence or no daily draws")
    for key in ("quietRestStable", "noOwnerOrLoginCreated", "displayAwakeAtStartAndEnd"):
        if key not in checks:
            fail("no check " + key)
    worst = max(value["maxMilliseconds"] for value in live.values())
    p95 = max(value["p95Milliseconds"] for value in live.values())
    print("art run: %d checks, gait cadence p95 at most %.1f ms, worst gap %.1f ms" % (len(checks), p95, worst))


def rest(folder, fixture):
    document = result(folder)
    completed(document)
    if document["scope"] != DAILY:
        fail("scope %r" % document["scope"])
    no_keys(document, "live-")
    no_keys(document, "draw-")
    names = set(os.listdir(folder))
    for outfit in outfits(fixture, "zell"):
        for action in ("nibble", "treat"):
            stem = "zell-%s-%s" % (outfit, action)
            if document["checks"].get(stem + "-windowStationary") is not True:
                fail(stem + "-windowStationary is not true")
            registered = sorted(n for n in names if n.startswith("registered-" + stem + "-"))
            if len(registered) < 20:
                fail("%d registered frames of %s" % (len(registered), stem))
            for name in registered:
                picture(folder, name)
            for i in (0, 5, 10, 15, 19):
                picture(folder, "canvas-%s-%d.png" % (stem, i))
    if any(n.startswith("registered-wumi") or n.startswith("canvas-wumi") for n in names):
        fail("frames registered for wumi")


def lick(folder, fixture):
    document = result(folder)
    completed(document)
    no_keys(document, "live-")
    no_keys(document, "draw-")
    no_keys(document, "zell-natural-lick")
    for outfit in outfits(fixture, "wumi"):
        stem = "wumi-%s-lick" % outfit
        for suffix in ("everyRegisteredFrame", "liveFrames", "positionStable"):
            if document["checks"].get(stem + "-" + suffix) is not True:
                fail("%s-%s is not true" % (stem, suffix))
        timing = document["metrics"].get(stem)
        if not isinstance(timing, dict) or sorted(timing) != sorted(
                ["requiredFrames", "drawnFrames", "samples", "withinActionP95ms", "allIntervalsMs"]):
            fail("lick timing of %s: %r" % (outfit, timing))
        picture(folder, stem + "-frame-0.png")
    if any(key.startswith("zell-") and "-lick" in key for key in document["checks"]):
        fail("lick checks for zell")


def faults(folder, expected):
    document = result(folder)
    completed(document)
    false = sorted(name for name, value in document["checks"].items() if value is not True)
    if false != sorted(expected) or document["passed"] is not False:
        fail("checks false %r, expected %r" % (false, sorted(expected)))


def stopped(folder, text):
    document = result(folder)
    if document["checks"].get("completed") is not False or document["passed"] is not False:
        fail("the run did not stop early: %r" % document["checks"])
    if document["metrics"].get("failure") != text:
        fail("failure %r" % document["metrics"].get("failure"))


def pad(source, copy, size):
    with open(source, "rb") as file:
        data = file.read().rstrip()
    data += b" " * (int(size) - len(data))
    with open(copy, "wb") as file:
        file.write(data)


def main(args):
    command = args[0]
    if command == "full":
        full(args[1], args[2:])
    elif command == "rest":
        rest(args[1], args[2])
    elif command == "lick":
        lick(args[1], args[2])
    elif command == "faults":
        faults(args[1], args[2:])
    elif command == "stopped":
        stopped(args[1], args[2])
    elif command == "nothing":
        if os.path.exists(os.path.join(args[1], RESULT)):
            fail(RESULT + " exists")
    elif command == "pad":
        pad(args[1], args[2], args[3])
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv[1:])
