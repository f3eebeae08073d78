#!/usr/bin/env python3
"""Checks of the nest edition's bundle tests, one per subcommand; each exits non-zero with a reason.

  bundle_checks.py probe-loaded RESULT_DIR      native-smoke.json: the hub page loaded, file private
  bundle_checks.py probe-timed-out RESULT_DIR   native-smoke.json: the wait ran out with its error text
  bundle_checks.py absent PATH                  nothing was written there
  bundle_checks.py logged LOG METHOD PATH ACCOUNT STATUS
                                                the service's request log holds such a request
  bundle_checks.py second-launch RECORD         the record of second_launch.sh shows the hand-over
  bundle_checks.py service-pid SERVICE_DIR      prints the process id of the running service
"""
import json
import os
import stat
import sys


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
    else:
        fail("unknown check " + command)


if __name__ == "__main__":
    main(sys.argv[1:])
