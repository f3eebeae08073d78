#!/usr/bin/env python3
"""Checks of the fetch run's bundle tests; each exits non-zero with a reason.

  fetch_checks.py round RESULT_DIR SERVICE_DIR OUTFIT      every check true, a finished round, sheets, captures
  fetch_checks.py realtime RESULT_DIR SERVICE_DIR          the same on the real clock, with its own check
  fetch_checks.py clock-probe RESULT_DIR SERVICE_DIR       the round cut short: passed false, not closed
  fetch_checks.py early-stop RESULT_DIR SERVICE_DIR        stopped at the fixture: one printed line, round {}
  fetch_checks.py without-dusto FIXTURE COPY               a copy of the fixture without the dusto entry
Every check also makes sure the run asked the service nothing.
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "nest"))
from nest_results import Checks, request_log  # noqa: E402

checks = Checks("fetch")
fail = checks.fail

CHECKS = [
    "right-click-has-fetch-entry", "tray-has-fetch-entry", "all-start-requests-succeeded",
    "character-specific-art-selected", "selected-outfit-preserved-at-start", "contact-both-directions-all-sizes",
    "starts-in-existing-pet-panel", "ball-is-visible-and-stoppable", "second-pet-does-not-get-unapproved-game",
    "second-start-does-not-duplicate", "carried-ball-keeps-source-radius-and-rotation",
    "outside-head-does-not-reward", "head-pat-starts-happy-response", "repeat-pat-does-not-restart-response",
    "happy-response-stays-in-place", "bite-and-happy-frames-captured", "full-in-app-fetch-round",
    "full-happy-animation-before-finishing", "head-pat-rests-without-destination",
    "head-pat-not-interrupted-by-pair-walk", "no-follow-on-walk-after-pat", "pickup-contact-stays-aligned",
    "finishing-restores-pet-and-removes-ball", "finish-saves-current-position",
    "second-pet-keeps-own-panel-and-slot", "manual-stop-restores-original-position",
    "resize-cancels-and-preserves-size", "large-pet-and-ball-scale-together", "menu-dnd-ends-game",
    "dnd-blocks-new-game", "preferences-dnd-also-ends-game", "sleep-cleans-up", "wardrobe-change-stops-game",
    "clothes-are-never-silently-removed", "clothes-menu-explains-limitation", "visitor-cannot-start-fetch",
    "cancel-loading-does-not-resurrect-game", "home-removes-game-and-slot", "logout-does-not-resurrect-old-pet",
]
KEYS = ["checks", "passed", "pebboTestFixtureOnly", "realtimeClock", "round"]
ROUND_KEYS = sorted([
    "displayAwakeAtStart", "displayAwakeAtEnd", "seconds", "stages", "stage", "stageTime", "companionElapsed",
    "timerValid", "closed", "contactSamples", "celebrationSeconds", "celebrationFrames",
])
REQUIRED_STAGES = {"chasing", "lowering", "lifting", "returning", "dropping", "waitingForPat", "celebrating"}
CAPTURES = ["in-app-carry.png", "before-bite.png", "after-bite.png", "happy.png"]


def document(folder):
    path = os.path.join(folder, "fetch-integration.json")
    checks.private(path)
    with open(path, encoding="utf-8") as file:
        result = json.load(file)
    if sorted(result) != KEYS:
        fail("keys %r" % sorted(result))
    if result["pebboTestFixtureOnly"] is not True:
        fail("the marker is not true")
    return result


def output(folder, stream):
    path = os.path.join(os.path.dirname(os.path.abspath(folder)), "output", stream)
    if not os.path.isfile(path):
        return ""
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def plain_png(folder, name):
    path = os.path.join(folder, name)
    if not os.path.isfile(path):
        fail("no " + name)
    with open(path, "rb") as file:
        if file.read(8) != b"\x89PNG\r\n\x1a\n":
            fail(name + " is no PNG")


def png_size(folder, name):
    with open(os.path.join(folder, name), "rb") as file:
        header = file.read(24)
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def whole_round(folder, realtime, outfit):
    result = document(folder)
    names = list(CHECKS)
    if outfit == "strawberry":
        names.append("independent-left-art-ready")
    if realtime:
        names.append("normal-clock-advances-both-pets")
    got = result["checks"]
    false = [name for name in names if got.get(name) is not True]
    extra = sorted(set(got) - set(names))
    if false or extra:
        fail("checks not true %r, unexpected %r" % (false, extra))
    if result["passed"] is not True:
        fail("not passed")
    if result["realtimeClock"] is not realtime:
        fail("realtimeClock %r" % result["realtimeClock"])
    round_ = result["round"]
    if sorted(round_) != ROUND_KEYS:
        fail("round keys %r" % sorted(round_))
    if round_["closed"] is not True or round_["stage"] != "finished" or round_["contactSamples"] <= 0:
        fail("round %r" % round_)
    if not REQUIRED_STAGES <= set(round_["stages"]) or round_["stages"] != sorted(round_["stages"]):
        fail("stages %r" % round_["stages"])
    if round_["celebrationFrames"] != sorted(set(round_["celebrationFrames"])):
        fail("celebration frames %r" % round_["celebrationFrames"])
    for name in CAPTURES:
        plain_png(folder, name)
    sheets = ["art-0.png", "art-1.png", "art-2.png"] + (["art-3.png"] if outfit == "strawberry" else [])
    for name in sheets:
        plain_png(folder, name)
    if png_size(folder, "art-0.png") != (1536, 768) or png_size(folder, "art-2.png") != (1536, 1536):
        fail("sheet sizes %r %r" % (png_size(folder, "art-0.png"), png_size(folder, "art-2.png")))
    if outfit != "strawberry" and os.path.exists(os.path.join(folder, "art-3.png")):
        fail("a left bite sheet for " + outfit)
    if output(folder, "stdout").strip():
        fail("the run printed %r" % output(folder, "stdout"))
    print("fetch round: %.2f s, %d contact samples, stages %s" % (
        round_["seconds"], round_["contactSamples"], ",".join(round_["stages"])))


def clock_probe(folder):
    result = document(folder)
    got = result["checks"]
    if result["passed"] is not False or got.get("full-in-app-fetch-round") is not False:
        fail("passed %r, checks %r" % (result["passed"], got))
    if "fixture-loaded" in got:
        fail("stopped early")
    if result["round"].get("closed") is not False:
        fail("round %r" % result["round"])


def early_stop(folder):
    result = document(folder)
    if result["checks"] != {"fixture-loaded": False} or result["passed"] is not False or result["round"] != {}:
        fail("result %r" % result)
    lines = output(folder, "stdout").splitlines()
    if lines != ["Fetch integration failure: invalid"]:
        fail("printed %r" % lines)


def no_requests(service):
    api = [line["path"] for line in request_log(service) if line.get("path", "").startswith("/api/nest/")]
    if api:
        fail("the run asked the service: %r" % api)


def without_dusto(fixture, copy):
    with open(fixture, encoding="utf-8") as file:
        document_ = json.load(file)
    document_["pets"] = [pet for pet in document_["pets"] if pet.get("directory") != "dusto"]
    with open(copy, "w", encoding="utf-8") as file:
        json.dump(document_, file)


def main(argv):
    if len(argv) not in (4, 5):
        fail(__doc__)
    command, first, second = argv[1:4]
    if command == "without-dusto":
        return without_dusto(first, second)
    if command == "round":
        whole_round(first, False, argv[4] if len(argv) == 5 else "natural")
    elif command == "realtime":
        whole_round(first, True, "natural")
    elif command == "clock-probe":
        clock_probe(first)
    elif command == "early-stop":
        early_stop(first)
    else:
        fail("unknown command " + command)
    no_requests(second)


if __name__ == "__main__":
    main(sys.argv)
