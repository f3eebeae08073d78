#!/usr/bin/env python3
"""Checks of the overlay run's bundle tests, one per subcommand; each exits non-zero with a reason.

  overlay_checks.py full RESULT_DIR             every check true, 36 checks, 7 metrics and every capture
  overlay_checks.py stopped RESULT_DIR [TEXT]   the card passes, then an early stop (with this error text)
  overlay_checks.py nothing RESULT_DIR          no result file
  overlay_checks.py edit FIXTURE COPY DIRECTORY a copy of the fixture whose first pet lies in DIRECTORY
"""
import json
import os
import sys

from nest_results import Checks  # noqa: E402

checks = Checks("overlay")
fail = checks.fail
private = checks.private
picture = checks.picture

RESULT = "overlay-checks.json"
LOOKS = ["light", "dark"]
CARDS = ["invitation", "break"]
SIZES = [110, 200, 260]
BUBBLE = ["compact", "fixedWidth", "contained", "dismiss", "longContained"]
LETTER = ["letterReadable", "longLetterWithinScreen", "letterDoesNotMovePet"]
RULES = ["dismissDoesNotReadLetter", "dndLetterStaysClosed", "dndManualLetterCanOpen",
         "autoCloseLeavesUnreadEnvelope", "letterNeverSummonsHiddenPet", "dndSuppressesBreakCard"]


def result(folder):
    path = os.path.join(folder, RESULT)
    private(path)
    with open(path, encoding="utf-8") as file:
        document = json.load(file)
    if sorted(document) != ["checks", "metrics", "passed"]:
        fail("keys %r" % sorted(document))
    return document


def card_entries(document, folder):
    checks, metrics = document["checks"], document["metrics"]
    for look in LOOKS:
        for card in CARDS:
            pair = look + "-" + card
            for key in (pair + "-textReadable", pair + "-withinScreen"):
                if key not in checks:
                    fail("no check " + key)
            if not isinstance(metrics.get(pair + "-darkTextPixels"), int):
                fail("no ink count for " + pair)
            picture(folder, pair + ".png")


def full(folder):
    document = result(folder)
    checks, metrics = document["checks"], document["metrics"]
    failed = sorted(name for name, value in checks.items() if value is not True)
    if failed:
        fail("checks not true: %s" % failed)
    if document["passed"] is not True:
        fail("not passed")
    card_entries(document, folder)
    expected = {"%s-%s-%s" % (look, card, what)
                for look in LOOKS for card in CARDS for what in ("textReadable", "withinScreen")}
    expected |= {"bubble-%d-%s" % (size, what) for size in SIZES for what in BUBBLE}
    expected |= {"waterSnoozeKeepsSameMessage"} | set(RULES)
    expected |= {"%s-%s" % (what, look) for what in LETTER for look in LOOKS}
    if set(checks) != expected:
        fail("checks %r" % sorted(set(checks) ^ expected))
    if len(checks) != 36 or len(metrics) != 7:
        fail("%d checks and %d metrics" % (len(checks), len(metrics)))
    for size in SIZES:
        height = metrics.get("bubble-%d-height" % size)
        if not isinstance(height, (int, float)) or not 45 <= height <= 72:
            fail("bubble height at %d: %r" % (size, height))
        picture(folder, "bubble-%d.png" % size)
        picture(folder, "bubble-%d-long.png" % size)
    for look in LOOKS:
        picture(folder, "letter-%s.png" % look)
        picture(folder, "letter-expanded-%s.png" % look)
    print("ink: " + ", ".join("%s %d" % (key, value) for key, value in sorted(metrics.items())
                              if key.endswith("-darkTextPixels")))


def stopped(folder, text=None):
    document = result(folder)
    checks, metrics = document["checks"], document["metrics"]
    if checks.get("completed") is not False or document["passed"] is not False:
        fail("not stopped early: %r" % checks.get("completed"))
    error = metrics.get("error")
    if not isinstance(error, str) or not error or (text is not None and error != text):
        fail("error %r" % error)
    # The card passes come before the fixture is read, so their entries are all there.
    card_entries(document, folder)
    if any(key.startswith("bubble-") for key in checks):
        fail("bubble checks after a fixture fault")


def nothing(folder):
    if os.path.exists(os.path.join(folder, RESULT)):
        fail(RESULT + " was written")


def edit(fixture, copy, directory):
    with open(fixture, encoding="utf-8") as file:
        document = json.load(file)
    document["pets"][0]["directory"] = directory
    with open(copy, "w", encoding="utf-8") as file:
        json.dump(document, file)


def main(argv):
    commands = {"full": (full, 1), "stopped": (stopped, None), "nothing": (nothing, 1), "edit": (edit, 3)}
    if len(argv) < 2 or argv[1] not in commands:
        fail("usage: " + __doc__)
    command, count = commands[argv[1]]
    arguments = argv[2:]
    if count is not None and len(arguments) != count:
        fail("usage: " + __doc__)
    command(*arguments)


if __name__ == "__main__":
    main(sys.argv)
