#!/usr/bin/env python3
"""The desktop-gait checker's narrow negative: which false checks "gait_checks.py false" accepts."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPORT = {"drawnFrames": [], "expectedFrames": [], "maxDrawGapMS": 0, "displayAwake": True, "appActive": True,
          "normalMenu": "", "outfitSHA256": "", "imagesMatch": True, "initialDrawObserved": True}
CASES = ["zell-natural-%s-%d-%s" % (action, size, side)
         for size in (110, 200, 260) for action in ("walk", "run") for side in ("left", "right")]
OTHERS = ["zell-natural-normalLoaderUsesMatchingOutfit", "zell-switchBackRestoresNewGait", "reviewWindowNeverOpened"]


def run_false(false):
    checks = {name: name not in false for name in CASES + OTHERS}
    document = {"checks": checks, "naturalnessApproved": False, "passed": not false, "scope": "",
                "reports": [dict(REPORT, case=name) for name in CASES]}
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "desktop-gait.json"), "w", encoding="utf-8") as file:
            json.dump(document, file)
        return subprocess.run([sys.executable, os.path.join(HERE, "gait_checks.py"), "false", folder],
                              capture_output=True, text=True).returncode


class NarrowNegative(unittest.TestCase):
    def test_drawn_walk_and_run_cases_false_is_accepted(self):
        self.assertEqual(run_false({"zell-natural-walk-260-right", "zell-natural-run-260-left"}), 0)

    def test_anything_else_is_refused(self):
        cases = {
            "nothing false": set(),
            "only walk cases": {"zell-natural-walk-260-right", "zell-natural-walk-260-left"},
            "only run cases": {"zell-natural-run-200-right"},
            "a check that is no drawn case": {"zell-natural-walk-260-right", "zell-natural-run-260-left",
                                              "zell-natural-normalLoaderUsesMatchingOutfit"},
        }
        for name, false in cases.items():
            with self.subTest(name):
                self.assertNotEqual(run_false(false), 0)


if __name__ == "__main__":
    unittest.main()
