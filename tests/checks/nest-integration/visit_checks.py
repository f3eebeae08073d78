#!/usr/bin/env python3
"""Checks of the visit run's bundle tests; each exits non-zero with a reason.

  visit_checks.py visit RESULT_DIR SERVICE_DIR            the 31 checks true, only "checks" and "passed"
  visit_checks.py refused-phrases RESULT_DIR SERVICE_DIR  the acceptance failed and the run stopped early
Both also hold the file to mode 0600 and sorted keys, and look for the fixture's tokens in the result
folder, the program's output and the service's log.
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "nest"))
from nest_results import Checks, request_log  # noqa: E402

checks = Checks("visit")
fail = checks.fail

BEFORE_GARMENTS = [
    "closedHomeStillShowsDesktopInvitation", "quietModeKeepsStaticDesktopInvitation",
    "desktopAcceptMovesBothPetsAway", "handledInvitationCloses", "guestsCarryOnlyOwnerPhrases",
    "guestNeverUsesHostPrivatePhrases", "hostCanSilenceGuest", "twoGuestsAppearAutomatically",
    "guestsArriveInOwnerOutfits",
]
AFTER_GARMENTS = [
    "hostCannotChangeOwnerGuestOutfit", "twoOwnPetsAndTwoGuestsCanCoexist", "guestAndHostCanPlayWithFourOnDesktop",
    "hiddenGuestDoesNotReappearOnPoll", "offlineKeepsOwnPetsOnly", "guestsReturnAfterConnectionRecovers",
    "returnRemovesOnlyThatGuest", "endVisitRemovesRemainingGuest", "returnedPetsComeBackToOwnerDesktop",
    "returnPreservesOwnerOutfits", "returnLetterAppearsAbovePet", "collectLetterMarksReadAndKeepsHistory",
    "hiddenPetReturnStaysInApp", "manualBreakUsesSingleHeadBubble", "quietModeClosesBreakCard",
    "quietModeNeverOpensBreakCard", "finishingBreakRestartsWorkCycle", "breakSettingsCanOpen",
    "returnLetterEnvelopeIsAvailable", "testNeverTransfersOwnership",
]


def fixture(service):
    with open(os.path.join(service, "fixtures", "visit.json"), encoding="utf-8") as file:
        return json.load(file)


def unsorted_keys(pairs):
    keys = [key for key, _ in pairs]
    if keys != sorted(keys):
        fail("keys not sorted: %r" % keys)
    return dict(pairs)


def result(folder):
    path = os.path.join(folder, "visit-checks.json")
    checks.private(path)
    with open(path, encoding="utf-8") as file:
        document = json.load(file, object_pairs_hook=unsorted_keys)
    if sorted(document) != ["checks", "passed"]:
        fail("keys %r" % sorted(document))
    return document


def visit(folder, service, known):
    names = BEFORE_GARMENTS + ["onlyChosenGarmentDownloaded-" + pet for pet in known["pets"]] + AFTER_GARMENTS
    document = result(folder)
    found = document["checks"]
    false = [name for name in names if found.get(name) is not True]
    extra = sorted(set(found) - set(names))
    if false or extra or len(names) != 31:
        fail("checks not true %r, extra %r" % (false, extra))
    if document["passed"] is not True:
        fail("not passed")
    # The earlier visit's unread letter was marked read once, before anyone signed in.
    reads = [line for line in request_log(service)
             if line.get("method") == "POST" and line.get("path", "").startswith("/api/nest/letters/")]
    if len(reads) < 2 or any(line.get("status") != 200 for line in reads):
        fail("letter reads %r" % reads)


def refused_phrases(folder, service):
    document = result(folder)
    found = document["checks"]
    if found.get("desktopAcceptMovesBothPetsAway") is not False or found.get("completed") is not False:
        fail("checks %r" % found)
    if document["passed"] is not False:
        fail("passed")
    accepts = [line for line in request_log(service)
               if line.get("path", "").startswith("/api/nest/visits/") and line.get("path", "").endswith("/accept")]
    if accepts:
        fail("the visit was accepted without the travel phrases: %r" % accepts)
    refused = [line for line in request_log(service) if line.get("path") == "/api/nest/speech"]
    if not refused or any(line.get("status") != 403 for line in refused):
        fail("speech posts %r" % refused)


def main(argv):
    if len(argv) != 4:
        fail(__doc__)
    command, folder, service = argv[1:]
    known = fixture(service)
    if command == "visit":
        visit(folder, service, known)
    elif command == "refused-phrases":
        refused_phrases(folder, service)
    else:
        fail("unknown command " + command)
    checks.no_secrets(folder, service, [known.get("ownerToken"), known.get("hostToken")])


if __name__ == "__main__":
    main(sys.argv)
