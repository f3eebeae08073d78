#!/usr/bin/env python3
"""Checks of the control and update-hint runs' bundle tests; each exits non-zero with a reason.

  control_checks.py update RESULT_DIR SERVICE_DIR                 the 26 checks true, both captures, no request
  control_checks.py update-newer RESULT_DIR SERVICE_DIR           the notice never shows: passed false
  control_checks.py control RESULT_DIR SERVICE_DIR                the 18 checks true, only "checks" and "passed"
  control_checks.py control-owner-as-admin RESULT_DIR SERVICE_DIR stopped early after the first check
  control_checks.py version INFO_JSON VERSION                     sets the copy's short version
  control_checks.py swap FIXTURE COPY                             a copy with the owner's token as the admin's
Every check also looks for the fixture's tokens in the result folder, the program's output and the log.
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "nest"))
from nest_results import Checks, request_log  # noqa: E402

checks = Checks("control")
fail = checks.fail
private = checks.private
picture = checks.picture

UPDATE_CHECKS = [
    "newVersion", "numericVersion", "zeroPadding", "sameVersionNewBuild", "currentCleared", "oldCleared",
    "missingVersionSafe", "malformedRejected", "noAutomaticChecks", "noAutomaticDownload", "updaterNotStarted",
    "oldPreferencesCompatible", "noPetNoSeenMark", "dndDefersBubble", "preservesCurrentSpeech", "preservesReminder",
    "shownAfterDND", "compactBubble", "seenSurvivesReload", "wrongAccountIgnored", "anotherAccountCanSee",
    "bubbleClickOpensDetailsAction", "enterDNDHidesBubble", "bubbleExpires", "appliedNoticeClears",
    "customPhrasesUntouched",
]
CONTROL_CHECKS = [
    "adminTestPetsAreSeparateFromOwnedPets", "adminTestingPageVisible", "adminCanLoadTwoOtherOwnersPets",
    "sliderChangesActualNativeRendering", "sliderOnlyChangesSelectedPet", "rightClickMenuChangesSecondPetIndependently",
    "sizeSurvivesOutfitChange", "independentSizesWrittenToDisk", "invalidSizeAndUnknownPetIgnored",
    "sizeClampedToVisibleRange", "offlineRemovesAdminTestPets", "savedSizesReloadAfterAccountReopen",
    "ownerDoesNotGetAdminTestPool", "ownerHasNoAdminTestingNavigation", "adminTestsDidNotChangeOwnerPreferences",
    "ownerPetStillLoadsAtDefaultSize", "ownerSizePersistsAfterReopen", "ownershipUnchanged",
]


def result(folder, name):
    path = os.path.join(folder, name)
    private(path)
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def tokens(service):
    path = os.path.join(service, "fixtures", "control.json")
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8") as file:
        fixture = json.load(file)
    return [fixture[key] for key in ("adminToken", "ownerToken")]


def update(folder, service, newer):
    document = result(folder, "update-checks.json")
    if sorted(document) != ["checks", "metrics", "passed"]:
        fail("keys %r" % sorted(document))
    checks = document["checks"]
    if not newer and sorted(checks) != sorted(UPDATE_CHECKS):
        fail("checks %r" % sorted(set(checks) ^ set(UPDATE_CHECKS)))
    metrics = document["metrics"]
    if newer:
        # Without a notice shown no desktop preferences are saved, so the reload step stops the run.
        if checks.get("shownAfterDND") is not False or checks.get("compactBubble") is not False:
            fail("a notice for an older version applied: %r" % checks)
        if document["passed"] is not False:
            fail("passed")
    else:
        if "error" in metrics:
            fail("stopped early: " + str(metrics["error"]))
        false = [name for name, value in checks.items() if value is not True]
        if false or document["passed"] is not True:
            fail("false checks %r" % false)
        if not 20 < metrics["bubbleHeight"] <= 90 or metrics["bubbleWidth"] <= 0:
            fail("bubble %r" % metrics)
        for look in ("light", "dark"):
            picture(folder, "update-bubble-%s.png" % look)
    api = [line["path"] for line in request_log(service) if line.get("path", "").startswith("/api/nest/")]
    if api:
        fail("the run asked the service: %r" % api)


def control(folder, service):
    document = result(folder, "control-checks.json")
    if sorted(document) != ["checks", "passed"]:
        fail("keys %r" % sorted(document))
    checks = document["checks"]
    false = [name for name in CONTROL_CHECKS if checks.get(name) is not True]
    if false or len(checks) != len(CONTROL_CHECKS):
        fail("checks not true %r, extra %r" % (false, sorted(set(checks) - set(CONTROL_CHECKS))))
    if document["passed"] is not True:
        fail("not passed")


def owner_as_admin(folder):
    document = result(folder, "control-checks.json")
    if sorted(document) != ["checks", "passed"]:
        fail("keys %r" % sorted(document))
    expected = {"adminTestPetsAreSeparateFromOwnedPets": False, "completed": False}
    checks = document["checks"]
    if checks != expected or document["passed"] is not False:
        fail("checks %r" % checks)


def set_version(info, version):
    with open(info, encoding="utf-8") as file:
        bundle = json.load(file)
    bundle["CFBundleShortVersionString"] = version
    with open(info, "w", encoding="utf-8") as file:
        json.dump(bundle, file, ensure_ascii=False, indent=4)


def swap(fixture, copy):
    with open(fixture, encoding="utf-8") as file:
        document = json.load(file)
    document["adminToken"] = document["ownerToken"]
    with open(copy, "w", encoding="utf-8") as file:
        json.dump(document, file)


def main(argv):
    if len(argv) != 4:
        fail(__doc__)
    command, first, second = argv[1:]
    if command == "version":
        return set_version(first, second)
    if command == "swap":
        return swap(first, second)
    if command == "update":
        update(first, second, False)
    elif command == "update-newer":
        update(first, second, True)
    elif command == "control":
        control(first, second)
    elif command == "control-owner-as-admin":
        owner_as_admin(first)
    else:
        fail("unknown command " + command)
    checks.no_secrets(first, second, tokens(second))


if __name__ == "__main__":
    main(sys.argv)
