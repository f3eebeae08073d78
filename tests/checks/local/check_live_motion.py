#!/usr/bin/env python3
"""Checks what the live-motion run left in its result folder.

check_live_motion.py FOLDER DISPLAY ACTION
    a passing run: every check of the variant present and true, the record whole, the capture a pet
check_live_motion.py --expect-failure NAME[,NAME...] FOLDER DISPLAY ACTION
    a failing run: exactly the named checks false, "passed" false
"""
import json
import os
import struct
import sys
import zlib

problems = []


def fail(message):
    problems.append(message)


def png_pixels(path):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA or RGB PNG without interlacing."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        return None
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line) if channels == 4 else
                    b"".join(bytes(line[i:i + 3]) + b"\xff" for i in range(0, stride, 3)))
        previous = line
    return width, height, rows


def expected_checks(display, action):
    if display == "pebbo" and action == "walk":
        return {"moves-right", "moves-left", "balanced-distance", "all-sixteen-gait-phases-reached",
                "timer-p95-under-50ms"}
    pets = ["pebbo", "dusto"] if display == "both" else [display]
    names = {"timer-p95-under-50ms"}
    for pet in pets:
        names |= {pet + "-moves-both-directions", pet + "-balanced-speed", pet + "-all-gait-phases"}
    return names


def main(argv):
    expect_failure = None
    if argv and argv[0] == "--expect-failure":
        expect_failure = set(argv[1].split(","))
        argv = argv[2:]
    folder, display, action = argv

    path = os.path.join(folder, "live-motion-result.json")
    if not os.path.isfile(path):
        print("missing live-motion-result.json", file=sys.stderr)
        return 1
    record = json.load(open(path))
    keys = {"passed", "checks", "samples", "seconds", "rightPoints", "leftPoints", "p95Milliseconds",
            "maxMilliseconds", "gaitFrames", "display", "action", "rightSeconds", "leftSeconds", "dogs",
            "gapsOver50ms"}
    if set(record) != keys:
        fail("record keys differ: %s" % sorted(set(record) ^ keys))
    checks = record.get("checks", {})
    if set(checks) != expected_checks(display, action):
        fail("check names %s" % sorted(checks))
    failed = {name for name, ok in checks.items() if ok is not True}
    if record.get("passed") is not (not failed):
        fail("passed is %r with failed checks %s" % (record.get("passed"), sorted(failed)))
    if expect_failure is None:
        if failed:
            fail("failed checks: %s" % sorted(failed))
    elif failed != expect_failure:
        fail("failed checks %s, expected %s" % (sorted(failed), sorted(expect_failure)))
    if record.get("display") != display or record.get("action") != action:
        fail("display %r action %r" % (record.get("display"), record.get("action")))
    if record.get("seconds", 0) < 6:
        fail("ran only %r s" % record.get("seconds"))
    # 6 s of a 1/60 s timer; a tick every 50 ms on average at the very least.
    if record.get("samples", 0) < 120:
        fail("only %r timer samples" % record.get("samples"))
    dogs = [dog.get("name") for dog in record.get("dogs", [])]
    wanted = {"pebbo": ["Pebbo"], "dusto": ["Dusto"], "both": ["Pebbo", "Dusto"]}[display]
    if dogs != wanted:
        fail("dogs %s" % dogs)
    gaps = record.get("gapsOver50ms", [])
    if len(gaps) != sum(1 for gap in gaps if gap.get("milliseconds", 0) > 50):
        fail("a gap record of 50 ms or less")

    capture = os.path.join(folder, "live-left.png")
    pixels = png_pixels(capture) if os.path.isfile(capture) else None
    if not pixels:
        fail("live-left.png missing or not an RGBA PNG")
    else:
        width, height, rows = pixels
        opaque = sum(1 for row in rows for i in range(3, len(row), 4) if row[i] > 200)
        # The first pet drawn, not an empty or filled panel: a sizeable share of opaque pixels.
        if not 0.04 < opaque / float(width * height) < 0.9:
            fail("live-left.png is %dx%d with %d opaque pixels" % (width, height, opaque))

    for problem in problems:
        print("check_live_motion: " + problem, file=sys.stderr)
    if problems:
        return 1
    if expect_failure is None:
        print("live motion %s %s: %d checks passed" % (display, action, len(checks)))
    else:
        print("live motion failure confirmed: %s" % ", ".join(sorted(failed)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
