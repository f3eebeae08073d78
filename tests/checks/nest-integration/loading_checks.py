#!/usr/bin/env python3
"""Checks of the loading run's bundle tests; each exits non-zero with a reason.

  loading_checks.py loading RESULT_DIR SERVICE_DIR              the 24 checks true, the diagnostics
  loading_checks.py redirect-asked RESULT_DIR SERVICE_DIR       only "redirectTargetNeverRequested" false
  loading_checks.py no-download-fixture RESULT_DIR SERVICE_DIR  "downloadFixturePresent" false, no download
  loading_checks.py ask-redirect-target SERVICE_DIR             asks the service for the redirect's target
  loading_checks.py remove-download-fixture SERVICE_DIR         removes the download fixture
Every check also looks for the owner's token in the result folder, the program's output and the log, and
prints what the service's download log counted.
"""
import json
import os
import re
import sys
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "nest"))
from nest_results import Checks, request_log  # noqa: E402

checks = Checks("loading")
fail = checks.fail

UNAVAILABLE = "f" * 32
FIRST_HALF = [
    "unavailableResourcesDoNotReserveSlot", "failedDownloadReleasesActiveSlot", "webPreparingButtonOffersCancel",
    "webCancelReleasesNativeSlot", "twoRealPetsCanAppearAfterFailedThird", "rightClickContainsPetSpecificWardrobe",
    "firstFrameAvailableBeforeFirstTimerTick", "petsShareRefreshClock", "closingOnePetKeepsOthersAnimating",
    "wardrobeMenuChangesOnlySelectedPet", "preparingPetCanBeCancelled", "cancelImmediatelyReleasesSlot",
    "cancelledRequestCannotRemoveNewRequest", "failedLoadDoesNotChangeOwnedPets",
]
DOWNLOADS = [
    "chunkDownloadPreservesExactBytes", "downloadRejects_large", "downloadRejects_unknown",
    "downloadRejects_redirect", "downloadRejects_unauthorized", "downloadCancellationStopsTransfer",
    "redirectTargetNeverRequested", "sizeLimitsAbortDuringTransfer", "cancelDoesNotDownloadRemainingFile",
]
LAST = ["closingAllPetsStopsRefreshClock"]
CASES = re.compile(r"^/api/nest/files/(valid|large|unknown|redirect|redirect-target|unauthorized|cancel|stats)$")
DOWNLOAD_FIXTURE = os.path.join(".local", "rework-0.9.1", "download-fixture.json")


def service_info(service):
    with open(os.path.join(service, "service-info.json"), encoding="utf-8") as file:
        return json.load(file)


def fetch(service, path):
    request = urllib.request.Request(service_info(service)["origin"] + path,
                                     headers={"Authorization": "Bearer prepared"})
    with urllib.request.urlopen(request, timeout=30) as reply:
        return reply.read()


def result(folder):
    path = os.path.join(folder, "loading-checks.json")
    checks.private(path)
    unsorted = []

    def sorted_object(pairs):
        keys = [key for key, _ in pairs]
        if keys != sorted(keys):
            unsorted.append(keys)
        return dict(pairs)

    with open(path, encoding="utf-8") as file:
        document = json.load(file, object_pairs_hook=sorted_object)
    if unsorted:
        fail("keys not sorted: %r" % unsorted)
    if sorted(document) != ["checks", "diagnostics", "passed"]:
        fail("keys %r" % sorted(document))
    return document


def expect_checks(document, expected):
    got = document["checks"]
    if got != expected:
        wrong = sorted(name for name in set(got) | set(expected) if got.get(name) != expected.get(name))
        fail("checks differ at %r: %r" % (wrong, {name: got.get(name) for name in wrong}))
    if document["passed"] is not all(expected.values()):
        fail("passed is %r" % document["passed"])


def expect_diagnostics(document):
    diagnostics = document["diagnostics"]
    if sorted(diagnostics) != ["activeCount", "errors", "loadedCount", "pendingCount"]:
        fail("diagnostics %r" % diagnostics)
    counts = [diagnostics[key] for key in ("activeCount", "loadedCount", "pendingCount")]
    if counts != [2, 2, 0]:
        fail("counts %r" % counts)
    errors = diagnostics["errors"]
    if not isinstance(errors, dict) or not isinstance(errors.get(UNAVAILABLE), str) or not errors[UNAVAILABLE]:
        fail("no load error for the unavailable pet: %r" % errors)


def owner_token(service):
    with open(os.path.join(service, "fixtures", "loading.json"), encoding="utf-8") as file:
        return json.load(file)["ownerToken"]


def report_stats(service):
    stats = json.loads(fetch(service, "/api/nest/files/stats"))
    print("loading stats: " + ", ".join("%s=%s" % (key, stats.get(key)) for key in ("large", "unknown", "cancel")))


def main(argv):
    if len(argv) == 3 and argv[1] == "ask-redirect-target":
        fetch(argv[2], "/api/nest/files/redirect-target")
        return
    if len(argv) == 3 and argv[1] == "remove-download-fixture":
        os.remove(os.path.join(argv[2], DOWNLOAD_FIXTURE))
        return
    if len(argv) != 4:
        fail(__doc__)
    command, folder, service = argv[1:]
    document = result(folder)
    if "error" in document["diagnostics"]:
        fail("stopped early: %r" % document["diagnostics"]["error"])
    expect_diagnostics(document)
    if command == "loading":
        expect_checks(document, {name: True for name in FIRST_HALF + DOWNLOADS + LAST})
        report_stats(service)
    elif command == "redirect-asked":
        expected = {name: True for name in FIRST_HALF + DOWNLOADS + LAST}
        expected["redirectTargetNeverRequested"] = False
        expect_checks(document, expected)
    elif command == "no-download-fixture":
        expected = {name: True for name in FIRST_HALF + LAST}
        expected["downloadFixturePresent"] = False
        expect_checks(document, expected)
        asked = [line["path"] for line in request_log(service) if CASES.match(line.get("path", ""))]
        if asked:
            fail("download cases requested: %r" % asked)
    else:
        fail("unknown command " + command)
    checks.no_secrets(folder, service, [owner_token(service)])


if __name__ == "__main__":
    main(sys.argv)
