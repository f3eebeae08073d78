#!/usr/bin/env python3
"""Checks of the integration run's bundle tests; each exits non-zero with a reason.

  integration_checks.py integration RESULT_DIR SERVICE_DIR     the 29 checks true, the walks, both captures
  integration_checks.py letter-read RESULT_DIR SERVICE_DIR     the first pet's letter read beforehand
  integration_checks.py owner-as-friend RESULT_DIR SERVICE_DIR the visit request refused: early stop
  integration_checks.py read-letter SERVICE_DIR                marks the first pet's letter read on the service
  integration_checks.py owner-as-friend-fixture SERVICE_DIR    writes fixtures/owner-as-friend.json
Every check also looks for the fixture's tokens in the result folder, the program's output and the log.
The tokens are read from the fixture file, never taken from a command line.
"""
import json
import os
import sys
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "nest"))
from nest_results import Checks  # noqa: E402

checks = Checks("integration")
fail = checks.fail

OWNER_CHECKS = [
    "authenticatedOwnerHasOnlyAssignedPets", "twoNativePetsLoaded", "returnLettersStillUnread",
    "returnedPetsHoldEnvelopes",
]
for number in (0, 1):
    OWNER_CHECKS += ["pet%d-onlySelectedOutfitDownloaded" % number, "pet%d-allPublicOutfitsListed" % number]
    for word in ("right", "left"):
        OWNER_CHECKS += ["pet%d-%sMovement" % (number, word), "pet%d-%sAnimation" % (number, word)]
OWNER_CHECKS += [
    "dndSitsHoldingEnvelope", "newActionRemovesEnvelopeWithoutReading", "changeOutfitOnNativePet",
    "twoPetsPlayTogether", "pairPlayReturnsToRest", "cachedOwnedPetWorksWithoutRequest",
    "reminderDeliveredWithinOneSecond", "offlineRetainsOwnerAndExcludesVisitors",
    "logoutClosesAllPetsAndPersonalWindows",
]
FRIEND_CHECKS = [
    "friendAccountOwnsNoPets", "twoAuthorizedGuestPetsAppear", "returnedGuestsLeaveFriendDesktop",
    "guestCachePurgedAfterReturn",
]
WALKS = ["pet0-right", "pet0-left", "pet1-right", "pet1-left"]
EARLY_STOP = "宠物暂不可用，可能已结束串门。"


def fixture(service):
    with open(os.path.join(service, "fixtures", "integration.json"), encoding="utf-8") as file:
        return json.load(file)


def origin(service):
    with open(os.path.join(service, "service-info.json"), encoding="utf-8") as file:
        return json.load(file)["origin"]


def result(folder):
    path = os.path.join(folder, "integration.json")
    checks.private(path)
    with open(path, encoding="utf-8") as file:
        text = file.read()
    document = json.loads(text)

    def sorted_everywhere(value):
        if isinstance(value, dict):
            return list(value) == sorted(value) and all(sorted_everywhere(item) for item in value.values())
        return True

    if not sorted_everywhere(json.loads(text, object_pairs_hook=lambda pairs: dict(pairs))):
        fail("keys not sorted")
    return document


def walks(document):
    for name in WALKS:
        walk = document.get(name)
        if not isinstance(walk, dict) or sorted(walk) != ["distance", "distinctFrames", "observerP95ms"]:
            fail("walk %s: %r" % (name, walk))
        if not isinstance(walk["distinctFrames"], int) or walk["observerP95ms"] <= 0:
            fail("walk %s: %r" % (name, walk))


def latency(document, must_be_quick):
    value = document.get("reminderLatencySeconds")
    if not isinstance(value, (int, float)):
        fail("no reminderLatencySeconds")
    if must_be_quick and not 0 <= value < 1:
        fail("reminderLatencySeconds %r" % value)


def captures(folder):
    for number in (0, 1):
        name = "pet-%d.png" % number
        checks.picture(folder, name)
        if os.path.getsize(os.path.join(folder, name)) <= 8:
            fail(name + " is empty")


def integration(folder):
    document = result(folder)
    expected = sorted(WALKS + ["reminderLatencySeconds"])
    if sorted(set(document) - {"checks", "passed"}) != expected:
        fail("keys %r" % sorted(document))
    found = document["checks"]
    false = [name for name in OWNER_CHECKS + FRIEND_CHECKS if found.get(name) is not True]
    extra = sorted(set(found) - set(OWNER_CHECKS + FRIEND_CHECKS))
    if false or extra or len(found) != 29:
        fail("checks not true %r, extra %r" % (false, extra))
    if document["passed"] is not True:
        fail("not passed")
    walks(document)
    latency(document, True)
    captures(folder)


def letter_read(folder):
    document = result(folder)
    found = document["checks"]
    if "completed" in found or "failure" in document:
        fail("stopped early: %r" % document.get("failure"))
    for name in ("returnLettersStillUnread", "returnedPetsHoldEnvelopes"):
        if found.get(name) is not False:
            fail("%s is %r" % (name, found.get(name)))
    others = [name for name in OWNER_CHECKS + FRIEND_CHECKS
              if name not in ("returnLettersStillUnread", "returnedPetsHoldEnvelopes") and name not in found]
    if others:
        fail("checks missing %r" % others)
    if document["passed"] is not False:
        fail("passed")
    walks(document)
    latency(document, False)
    captures(folder)


def owner_as_friend(folder):
    document = result(folder)
    found = document["checks"]
    if found.get("completed") is not False or document.get("failure") != EARLY_STOP:
        fail("not the refused visit: %r, %r" % (found.get("completed"), document.get("failure")))
    recorded = [name for name in found if name != "completed"]
    if sorted(recorded) != sorted(OWNER_CHECKS):
        fail("checks %r" % sorted(set(recorded) ^ set(OWNER_CHECKS)))
    if document["passed"] is not False:
        fail("passed")
    walks(document)
    latency(document, False)


def call(service, path, token, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(origin(service) + "/api/nest" + path, data=data,
                                     method="GET" if body is None else "POST")
    request.add_header("Authorization", "Bearer " + token)
    if data is not None:
        request.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(request, timeout=30) as reply:
        return json.loads(reply.read() or b"{}")


def read_letter(service):
    owner = fixture(service)
    pet = owner["pets"][0]
    state = call(service, "/state", owner["token"])
    letters = [letter for letter in state.get("letters", []) if letter.get("pet") == pet and letter.get("read_at") is None]
    if not letters:
        fail("the first pet has no unread letter on the service")
    for letter in letters:
        call(service, "/letters/%s/read" % letter["id"], owner["token"], {})


def owner_as_friend_fixture(service):
    document = fixture(service)
    document["friend"] = {"token": document["token"]}
    path = os.path.join(service, "fixtures", "owner-as-friend.json")
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w", encoding="utf-8") as file:
        json.dump(document, file)


def main(argv):
    if len(argv) == 3 and argv[1] == "read-letter":
        return read_letter(argv[2])
    if len(argv) == 3 and argv[1] == "owner-as-friend-fixture":
        return owner_as_friend_fixture(argv[2])
    if len(argv) != 4:
        fail(__doc__)
    command, folder, service = argv[1:]
    if command == "integration":
        integration(folder)
    elif command == "letter-read":
        letter_read(folder)
    elif command == "owner-as-friend":
        owner_as_friend(folder)
    else:
        fail("unknown command " + command)
    document = fixture(service)
    checks.no_secrets(folder, service, [document["token"], document["friend"]["token"]])


if __name__ == "__main__":
    main(sys.argv)
