#!/usr/bin/env python3
"""Checks of the nest edition's bundle tests, one per subcommand; each exits non-zero with a reason.

  bundle_checks.py probe-loaded RESULT_DIR      native-smoke.json: the hub page loaded, file private
  bundle_checks.py probe-timed-out RESULT_DIR   native-smoke.json: the wait ran out with its error text
  bundle_checks.py absent PATH                  nothing was written there
  bundle_checks.py logged LOG METHOD PATH ACCOUNT STATUS
                                                the service's request log holds such a request
  bundle_checks.py second-launch RECORD         the record of second_launch.sh shows the hand-over
  bundle_checks.py service-pid SERVICE_DIR      prints the process id of the running service
  bundle_checks.py pet-names SERVICE_DIR        prints the names of the preview session's pets, one a line
  bundle_checks.py desktop-pets SERVICE_DIR RECORD
                                                the pets stood at their default places, "desktop.json" lists
                                                them, the cache is private, one outfit post per pet
  bundle_checks.py pets-again RECORD            the second launch showed both pets and ended cleanly
  bundle_checks.py no-pets SERVICE_DIR RECORD   no pet window, no pack file requested, the pets left the list
  bundle_checks.py pointer SERVICE_DIR RECORD   the pointer script's record: clicks, the drag saved, the menu
The pets' data lies below $XDG_DATA_HOME/PebboNestPreview; the screen is 1920 by 1080.
"""
import glob
import json
import os
import stat
import sys
import urllib.request

SCREEN_HEIGHT = 1080
SCREEN_WIDTH = 1920


def fail(reason):
    print("bundle check failed: " + reason, file=sys.stderr)
    sys.exit(1)


def probe(folder):
    path = os.path.join(folder, "native-smoke.json")
    if not os.path.exists(path):
        fail("no native-smoke.json")
    mode = stat.S_IMODE(os.stat(path).st_mode)
    if mode != 0o600:
        fail("native-smoke.json has mode %o" % mode)
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def session(service_dir):
    with open(os.path.join(service_dir, "fixtures", "preview-session.json"), encoding="utf-8") as file:
        return json.load(file)


def log_lines(service_dir):
    with open(os.path.join(service_dir, "requests.log"), encoding="utf-8") as file:
        return [json.loads(line) for line in file if line.strip()]


def windows(record):
    with open(record, encoding="utf-8") as file:
        lines = [line.split() for line in file]
    if ["done"] not in lines:
        fail("the window record %s is not complete" % record)
    return [{"x": int(l[2]), "y": int(l[3]), "w": int(l[4]), "h": int(l[5])} for l in lines if l and l[0] == "window"]


def preferences():
    files = glob.glob(os.path.join(os.environ["XDG_DATA_HOME"], "PebboNestPreview", "*", "*", "desktop.json"))
    if len(files) != 1:
        fail("expected one desktop.json, found %r" % files)
    with open(files[0], encoding="utf-8") as file:
        return files[0], json.load(file)


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def check_private_cache(account):
    for folder in [account, os.path.join(account, "pets")] + glob.glob(os.path.join(account, "pets", "*")):
        if mode(folder) != 0o700:
            fail("%s has mode %o" % (folder, mode(folder)))
    files = glob.glob(os.path.join(account, "pets", "*", "*"))
    if not files:
        fail("no cached pack files")
    for path in files + [os.path.join(account, "desktop.json")]:
        if mode(path) != 0o600:
            fail("%s has mode %o" % (path, mode(path)))


def near(a, b):
    return abs(a - b) <= 1


def main(args):
    command = args[0]
    if command == "probe-loaded":
        result = probe(args[1])
        if result.get("webLoaded") is not True or result.get("timedOut") is not False or result.get("error") != "":
            fail("the hub page did not load: %r" % result)
        if result.get("window") is not True or result.get("nativePetCount") != 0:
            fail("unexpected window or pets: %r" % result)
        if not isinstance(result.get("page"), dict) or result["page"].get("bridge") is not True:
            fail("no page result with the bridge: %r" % result)
    elif command == "probe-timed-out":
        result = probe(args[1])
        if result.get("webLoaded") is not False or result.get("timedOut") is not True:
            fail("the probe did not time out: %r" % result)
        if result.get("error") != "页面或图片在等待时间内未加载完成":
            fail("wrong error text: %r" % result.get("error"))
    elif command == "absent":
        if os.path.exists(args[1]):
            fail(args[1] + " exists")
    elif command == "logged":
        log, method, path, account, status = args[1:6]
        with open(log, encoding="utf-8") as file:
            lines = [json.loads(line) for line in file if line.strip()]
        wanted = {"method": method, "path": path, "account": account, "status": int(status)}
        if not any(all(line.get(key) == value for key, value in wanted.items()) for line in lines):
            fail("no request %r in the log:\n%s" % (wanted, "\n".join(json.dumps(l, ensure_ascii=False) for l in lines)))
    elif command == "second-launch":
        with open(args[1], encoding="utf-8") as file:
            record = dict(line.strip().split("=", 1) for line in file if "=" in line)
        expected = {"first": "mapped", "closed": "unmapped", "second": "0", "again": "mapped"}
        for key, value in expected.items():
            if record.get(key) != value:
                fail("%s is %r, expected %r (record %r)" % (key, record.get(key), value, record))
    elif command == "service-pid":
        with open(os.path.join(args[1], "service-info.json"), encoding="utf-8") as file:
            print(json.load(file)["pid"])
    elif command == "pet-names":
        preview = session(args[1])
        request = urllib.request.Request(preview["origin"] + "/api/nest/state",
                                         headers={"Authorization": "Bearer " + preview["token"]})
        with urllib.request.urlopen(request, timeout=10) as reply:
            state = json.load(reply)
        for pet in state["pets"]:
            if pet["id"] in preview["pets"]:
                print(pet["name"])
    elif command == "desktop-pets":
        service_dir, record = args[1], args[2]
        pets = session(service_dir)["pets"]
        shown = windows(record)
        if len(shown) != 2:
            fail("expected two pet windows, got %r" % shown)
        # Default places: 350 and 630 points left of the right edge, 12 above the bottom.
        lefts = sorted(window["x"] for window in shown)
        if not (near(lefts[0], SCREEN_WIDTH - 630) and near(lefts[1], SCREEN_WIDTH - 350)):
            fail("the pets are not at their default places: %r" % shown)
        for window in shown:
            if not near(window["y"] + window["h"], SCREEN_HEIGHT - 12):
                fail("a pet does not stand 12 points above the bottom: %r" % window)
        path, saved = preferences()
        if sorted(saved["active"]) != sorted(pets):
            fail("desktop.json lists %r, not %r" % (saved["active"], pets))
        check_private_cache(os.path.dirname(path))
        lines = log_lines(service_dir)
        for pet in pets:
            posts = [l for l in lines if l["method"] == "POST" and l["path"] == "/api/nest/pets/%s/outfit" % pet]
            if len(posts) != 1:
                fail("%d outfit posts for %s" % (len(posts), pet))
    elif command == "pets-again":
        record = args[1]
        shown = windows(record)
        if len(shown) != 2:
            fail("the second launch showed %r" % shown)
        with open(record, encoding="utf-8") as file:
            if "status 0\n" not in file.readlines():
                fail("the second launch did not end cleanly")
    elif command == "no-pets":
        service_dir, record = args[1], args[2]
        if windows(record):
            fail("pet windows showed: %r" % windows(record))
        lines = log_lines(service_dir)
        files = [l for l in lines if l["path"].startswith("/api/nest/files/")]
        if files:
            fail("pack files were requested: %r" % files)
        if not any(l["path"].endswith("/manifest") for l in lines):
            fail("no manifest was requested")
        _, saved = preferences()
        listed = [pet for pet in session(service_dir)["pets"] if pet in saved["active"]]
        if listed:
            fail("desktop.json still lists %r" % listed)
    elif command == "pointer":
        service_dir, record = args[1], args[2]
        with open(record, encoding="utf-8") as file:
            lines = [line.strip() for line in file]
        for wanted in ["clear-click through", "pet-click stopped", "menu opened", "done"]:
            if wanted not in lines:
                fail("%r missing from the pointer record %r" % (wanted, lines))
        pet = next(line.split() for line in lines if line.startswith("pet "))
        dragged = next(line.split() for line in lines if line.startswith("dragged "))
        x, y, w, h = (int(v) for v in dragged[1:5])
        if not (int(pet[1]) - x > 250 and int(pet[2]) - y > 100):
            fail("the drag did not move the pet: %r -> %r" % (pet, dragged))
        _, saved = preferences()
        places = [(p.get("x"), p.get("y")) for p in saved["pets"].values()]
        if not any(px is not None and near(px, x) and near(py, SCREEN_HEIGHT - y - h) for px, py in places):
            fail("desktop.json does not hold the dragged place %d,%d: %r" % (x, SCREEN_HEIGHT - y - h, places))
    else:
        fail("unknown check " + command)


if __name__ == "__main__":
    main(sys.argv[1:])
