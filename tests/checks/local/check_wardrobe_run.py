#!/usr/bin/env python3
"""Checks what the wardrobe pipeline run left in its result folder.

check_wardrobe_run.py FOLDER                       every check passed
check_wardrobe_run.py --failing KEY... -- FOLDER   exactly the named checks failed
check_wardrobe_run.py --pipeline-error FOLDER      the run stopped before its checks
"""
import json
import os
import re
import sys

KEYS = [
    "corrupt-cache-rejected",
    "downloaded-photo-pack-uses-own-gait",
    "last-good-cache-preserved",
    "offline-cache-restored",
    "photo-layout-rejects-old-pixel-atlas",
    "photographic-pack-restored-offline",
    "signed-costume-activated",
    "signed-photographic-pack-activated",
    "tampered-download-rejected",
]
NETWORK = "Injected transport, no network or production credentials"


def main(argv):
    failing, pipeline_error = [], False
    if argv and argv[0] == "--failing":
        split = argv.index("--")
        failing, argv = argv[1:split], argv[split + 1:]
    elif argv and argv[0] == "--pipeline-error":
        pipeline_error, argv = True, argv[1:]
    folder = argv[0]
    cache = os.path.join(folder, "fixture-cache")
    result_path = os.path.join(folder, "wardrobe-result.json")
    problems = []

    if pipeline_error:
        if os.path.exists(result_path):
            problems.append("a result file was written")
        if not os.path.isdir(cache):
            problems.append("no fixture-cache folder")
        elif os.listdir(cache):
            problems.append("fixture-cache is not empty: %s" % os.listdir(cache))
        return report(problems, "wardrobe pipeline error confirmed")

    unknown = set(failing) - set(KEYS)
    if unknown:
        return report(["unknown check keys %s" % sorted(unknown)], "")
    try:
        with open(result_path, encoding="utf-8") as f:
            result = json.load(f)
    except (OSError, ValueError) as error:
        return report(["wardrobe-result.json: %s" % error], "")
    checks = result.get("checks", {})
    if sorted(checks) != KEYS:
        problems.append("check keys %s" % sorted(checks))
    for key in KEYS:
        if checks.get(key) is not (key not in failing):
            problems.append("%s is %s" % (key, checks.get(key)))
    if result.get("passed") is not (not failing):
        problems.append("passed is %s" % result.get("passed"))
    if result.get("network") != NETWORK:
        problems.append("network is %r" % result.get("network"))

    # The pipeline kept its signed document and the sheets, each named by its digest.
    if not os.path.isfile(os.path.join(cache, "wardrobe.json")):
        problems.append("no fixture-cache/wardrobe.json")
    assets = os.path.join(cache, "wardrobe-assets")
    sheets = [n for n in os.listdir(assets)] if os.path.isdir(assets) else []
    if not sheets or not all(re.fullmatch(r"[0-9a-f]{64}\.png", n) for n in sheets):
        problems.append("wardrobe-assets holds %s" % sheets)
    if not os.path.isdir(os.path.join(folder, "isolated-user")):
        problems.append("no isolated-user folder")
    if failing:
        return report(problems, "wardrobe failure confirmed: %s" % " ".join(failing))
    return report(problems, "wardrobe checks passed")


def report(problems, success):
    for problem in problems:
        print("check_wardrobe_run: " + problem, file=sys.stderr)
    if problems:
        return 1
    print(success)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
