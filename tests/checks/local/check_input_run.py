#!/usr/bin/env python3
"""Checks what the input run left in its result folder.

check_input_run.py FOLDER [--stress]                   a passing run: every check there, in order, passed
check_input_run.py FOLDER [--stress] --failed NAME...  a failing run: exactly the named checks failed
"""
import json
import os
import sys

BASIC = ["marked-n-retained", "marked-ni-retained", "marked-nihao-retained", "chinese-commit",
         "continuous-input", "cursor-stable", "middle-insertion"]
PINNED = ["pinned-receives-text", "pinned-preedit-retained", "preedit-not-persisted", "pinned-to-home",
          "intentional-delete"]
EXPECTED_TEXT = "你好，记得今天写报告。🐶"

args = sys.argv[1:]
folder = args.pop(0)
stress = "--stress" in args
failed = set()
if "--failed" in args:
    failed = set(args[args.index("--failed") + 1:])

problems = []
path = os.path.join(folder, "input-result.json")
try:
    with open(path, encoding="utf-8") as f:
        text = f.read()
    result = json.loads(text)
except (OSError, ValueError) as error:
    print(f"input-result.json unreadable: {error}", file=sys.stderr)
    sys.exit(1)

expected_names = BASIC + (PINNED if stress else []) + ["persisted-text"]
checks = result.get("checks", [])
names = [entry.get("name") for entry in checks]
if names != expected_names:
    problems.append(f"checks {names}, expected {expected_names}")
for entry in checks:
    if set(entry) != {"name", "passed"} or not isinstance(entry.get("passed"), bool):
        problems.append(f"malformed entry {entry}")
    elif entry["passed"] == (entry["name"] in failed):
        problems.append(f"{entry['name']} passed={entry['passed']}")
if result.get("passed") is not (not failed):
    problems.append(f"passed is {result.get('passed')!r}")
if not isinstance(result.get("method"), str) or not result["method"]:
    problems.append("no method sentence")
# Pretty-printed with sorted keys.
orders = []
json.loads(text, object_pairs_hook=lambda pairs: orders.append([k for k, _ in pairs]) or dict(pairs))
if any(keys != sorted(keys) for keys in orders) or "\n    \"checks\"" not in text:
    problems.append("result not pretty-printed with sorted keys")

# The committed text is in the isolated data folder exactly when the run could save.
personal = os.path.join(folder, "isolated-user", "personal.json")
saved = None
if os.path.exists(personal):
    with open(personal, encoding="utf-8") as f:
        notes = json.load(f).get("notes", [])
    saved = notes[0].get("text") if notes else None
if "persisted-text" in failed:
    if saved == EXPECTED_TEXT:
        problems.append("personal.json holds the text although saving was off")
elif saved != EXPECTED_TEXT:
    problems.append(f"personal.json holds {saved!r}")

if problems:
    for problem in problems:
        print(problem, file=sys.stderr)
    sys.exit(1)
if failed:
    print(f"input failure confirmed: {len(checks)} checks, failed {sorted(failed)}")
else:
    print(f"input checks passed: {len(checks)}")
