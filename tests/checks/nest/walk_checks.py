#!/usr/bin/env python3
"""Checks of the walk timing run's bundle tests, one per subcommand; each exits non-zero with a reason.

  walk_checks.py timing RESULT_DIR PACK_DIR  two reports, leftward first; both legs drew the pack's walk frames
  walk_checks.py error RESULT_DIR TEXT       "walk-error.txt" holds TEXT and there is no report
  walk_checks.py nothing RESULT_DIR          neither file
  walk_checks.py unmark FIXTURE COPY         a copy of the fixture whose test marker is false
"""
import base64
import json
import os
import sys

from nest_results import Checks  # noqa: E402

checks = Checks("walk")
fail = checks.fail

RESULT = "walk-timing.json"
ERROR = "walk-error.txt"
MARKER = "pebboTestFixture"
KEYS = ["direction", "displayAwakeAtEnd", "displayAwakeAtStart", "drawCount", "maxDrawInterval",
        "maxTickInterval", "p95DrawInterval", "phases", "seconds", "ticksOver50ms"]


def walk_frames(pack):
    with open(os.path.join(pack, "signed.json"), encoding="utf-8") as file:
        manifest = json.loads(base64.b64decode(json.load(file)["payload"]))
    return set(manifest["animations"]["walk"]["frames"])


def timing(folder, pack):
    if os.path.exists(os.path.join(folder, ERROR)):
        with open(os.path.join(folder, ERROR), encoding="utf-8") as file:
            fail("the run stopped: " + file.read())
    with open(os.path.join(folder, RESULT), encoding="utf-8") as file:
        document = json.load(file)
    if sorted(document) != sorted([MARKER, "ownerApproved", "reports"]):
        fail("keys %r" % sorted(document))
    if document[MARKER] is not True or document["ownerApproved"] is not False:
        fail("marker or approval %r" % document)
    reports = document["reports"]
    if [report.get("direction") for report in reports] != [-1, 1]:
        fail("directions %r" % [report.get("direction") for report in reports])
    frames = walk_frames(pack)
    for report in reports:
        if sorted(report) != KEYS:
            fail("report keys %r" % sorted(report))
        # What the run leaves unjudged: the leg drew, and drew the walk's own frames.
        if report["drawCount"] < 30:
            fail("only %d draws" % report["drawCount"])
        # Every walk frame, and at most the one picture the pet showed when the leg began.
        if not frames <= set(report["phases"]) or len(set(report["phases"]) - frames) > 1:
            fail("phases %r, walk frames %r" % (report["phases"], sorted(frames)))
        if report["seconds"] < 6.3:
            fail("a leg of %.2f s" % report["seconds"])
        print("direction %+d: %.2f s, %d draws, max draw %.1f ms, p95 draw %.1f ms, max tick %.1f ms, %d ticks over 50 ms"
              % (report["direction"], report["seconds"], report["drawCount"], report["maxDrawInterval"] * 1000,
                 report["p95DrawInterval"] * 1000, report["maxTickInterval"] * 1000, report["ticksOver50ms"]))


def error(folder, text):
    if os.path.exists(os.path.join(folder, RESULT)):
        fail(RESULT + " was written")
    path = os.path.join(folder, ERROR)
    if not os.path.isfile(path):
        fail("no " + ERROR)
    with open(path, encoding="utf-8") as file:
        found = file.read()
    if found != text:
        fail("error %r" % found)


def nothing(folder):
    for name in (RESULT, ERROR):
        if os.path.exists(os.path.join(folder, name)):
            fail(name + " was written")


def unmark(fixture, copy):
    with open(fixture, encoding="utf-8") as file:
        document = json.load(file)
    document[MARKER] = False
    with open(copy, "w", encoding="utf-8") as file:
        json.dump(document, file)


def main(argv):
    commands = {"timing": (timing, 2), "error": (error, 2), "nothing": (nothing, 1), "unmark": (unmark, 2)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        fail("usage: " + __doc__)
    commands[argv[1]][0](*argv[2:])


if __name__ == "__main__":
    main(sys.argv)
