#!/usr/bin/env python3
"""Checks of the desktop-gait run's bundle tests, one per subcommand; each exits non-zero with a reason.

  gait_checks.py passed RESULT_DIR SERVICE_DIR   every check true; the offline reloads asked for nothing
  gait_checks.py stopped RESULT_DIR TEXT         stopped early, the last report {"error": TEXT}
  gait_checks.py false RESULT_DIR                completed; only drawn cases false, a walk and a run among them
  gait_checks.py nothing RESULT_DIR              no result file
  gait_checks.py session SOURCE COPY SUFFIX      (PREPARE) a copy of the session whose origin ends in SUFFIX
  gait_checks.py origin BUNDLE URL               (PREPARE) the keyed copy names another service origin
  gait_checks.py natural-only BUNDLE             (PREPARE) the keyed copy's review catalog lists only "natural"
"""
import json
import os
import sys

from nest_results import Checks  # noqa: E402

checks = Checks("gait")
fail = checks.fail

RESULT = "desktop-gait.json"
KEYS = ["checks", "naturalnessApproved", "passed", "reports", "scope"]
REPORT_KEYS = sorted(["case", "drawnFrames", "expectedFrames", "maxDrawGapMS", "displayAwake", "appActive",
                      "normalMenu", "outfitSHA256", "imagesMatch", "initialDrawObserved"])


def result(folder):
    path = os.path.join(folder, RESULT)
    if not os.path.isfile(path):
        fail("no " + RESULT)
    with open(path, encoding="utf-8") as file:
        document = json.load(file)
    if sorted(document) != KEYS:
        fail("keys %r" % sorted(document))
    if document["naturalnessApproved"] is not False:
        fail("naturalnessApproved is not false")
    return document


def cases(document):
    reports = [report for report in document["reports"] if "case" in report]
    for report in reports:
        if sorted(report) != REPORT_KEYS:
            fail("report keys %r" % sorted(report))
        if document["checks"].get(report["case"]) is None:
            fail("no check for the case " + report["case"])
    return reports


def requests(service):
    with open(os.path.join(service, "requests.log"), encoding="utf-8") as file:
        return [json.loads(line) for line in file if line.strip()]


def passed(folder, service):
    document = result(folder)
    checks = document["checks"]
    false = sorted(name for name, value in checks.items() if value is not True)
    if false or document["passed"] is not True or "completed" in checks:
        fail("checks false: %r" % false[:20])
    outfits = {pet: [name.split("-")[1] for name in checks
                     if name.startswith(pet + "-") and name.endswith("-normalLoaderUsesMatchingOutfit")]
               for pet in ("zell", "wumi")}
    for pet, names in outfits.items():
        if len(names) != 9 or "natural" not in names:
            fail("%s outfits %r" % (pet, names))
        for key in ("-switchBackRestoresNewGait", "-offlineReloadUsesNewGait", "-onlyOneRealDesktopPanel"):
            if pet + key not in checks:
                fail("no check " + pet + key)
    if "reviewWindowNeverOpened" not in checks:
        fail("no check reviewWindowNeverOpened")
    reports = cases(document)
    if len(reports) != 2 * (12 + 8 * 4):
        fail("%d drawn cases" % len(reports))
    # Every online load asks for the pet's manifest once: one per outfit and the switch back to natural.
    # The offline reloads take the verified cache alone, so they add none.
    log = requests(service)
    manifests = [line for line in log if line["method"] == "GET" and line["path"].endswith("/manifest")]
    expected = sum(len(names) + 1 for names in outfits.values())
    if len(manifests) != expected:
        fail("%d manifest requests, expected %d" % (len(manifests), expected))
    states = [line for line in log if line["path"] == "/api/nest/state"]
    if len(states) != 1:
        fail("%d state requests" % len(states))
    gaps = [report["maxDrawGapMS"] for report in reports]
    print("desktop gait: %d checks, %d cases, largest draw gap %.1f ms" % (len(checks), len(reports), max(gaps)))


def stopped(folder, text):
    document = result(folder)
    if document["checks"].get("completed") is not False or document["passed"] is not False:
        fail("the run did not stop early: %r" % document["checks"])
    if not document["reports"] or document["reports"][-1] != {"error": text}:
        fail("last report %r" % (document["reports"][-1:],))


def some_false(folder):
    """Only drawn cases may be false, at least one walk and one run among them; every other check is true."""
    document = result(folder)
    checks = document["checks"]
    if "completed" in checks:
        fail("the run stopped early: %r" % document["reports"][-1:])
    false = sorted(name for name, value in checks.items() if value is not True)
    if not false or document["passed"] is not False:
        fail("no check false")
    if any(name.endswith("-samePanelOnWardrobeChange") for name in checks):
        fail("a wardrobe change with only the natural outfit")
    drawn = {report["case"] for report in cases(document)}
    others = [name for name in false if name not in drawn]
    if others:
        fail("false checks that are no drawn case: %r" % others)
    for action in ("walk", "run"):
        if not any("-%s-" % action in name for name in false):
            fail("no %s case false: %r" % (action, false))
    print("desktop gait, false as expected: %r" % false)


def session(source, copy, suffix):
    with open(source, encoding="utf-8") as file:
        document = json.load(file)
    document["origin"] += suffix
    with open(copy, "w", encoding="utf-8") as file:
        json.dump(document, file)


def edit_info(bundle, url):
    path = os.path.join(bundle, "Info.json")
    with open(path, encoding="utf-8") as file:
        info = json.load(file)
    info["NestServiceURL"] = url
    with open(path, "w", encoding="utf-8") as file:
        json.dump(info, file, ensure_ascii=False, indent=4)


def natural_only(bundle):
    # The catalog is a link into the generated art: the copy gets a file of its own.
    path = os.path.join(bundle, "Resources", "local-review.json")
    with open(path, encoding="utf-8") as file:
        catalog = json.load(file)
    catalog["desktopGaitSHA256"] = {folder: {"natural": sheets["natural"]}
                                    for folder, sheets in catalog["desktopGaitSHA256"].items()}
    os.remove(path)
    with open(path, "w", encoding="utf-8") as file:
        json.dump(catalog, file, indent=2)


def main(args):
    command = args[0]
    if command == "passed":
        passed(args[1], args[2])
    elif command == "stopped":
        stopped(args[1], args[2])
    elif command == "false":
        some_false(args[1])
    elif command == "nothing":
        if os.path.exists(os.path.join(args[1], RESULT)):
            fail(RESULT + " exists")
    elif command == "session":
        session(args[1], args[2], args[3])
    elif command == "origin":
        edit_info(args[1], args[2])
    elif command == "natural-only":
        natural_only(args[1])
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv[1:])
