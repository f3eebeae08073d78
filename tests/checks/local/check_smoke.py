#!/usr/bin/env python3
"""Checks what the smoke run left in its result folder.

check_smoke.py FOLDER                      a passing run: every record true, every capture in place
check_smoke.py --expect-failure FOLDER     a failing run without brand pictures
"""
import json
import os
import struct
import sys

from result_files import png_size

PAGES = ["home", "wardrobe", "reminders", "notes", "settings"]
OUTFITS = ["natural", "forest", "sunny", "berry", "ocean", "strawberry"]

problems = []


def fail(message):
    problems.append(message)


def gif_frames(path):
    """(number of frames, set of delays in hundredths, loops forever)"""
    data = open(path, "rb").read()
    if data[:6] not in (b"GIF87a", b"GIF89a"):
        return 0, set(), False
    delays = []
    loops = b"NETSCAPE2.0" in data
    pos = 13
    flags = data[10]
    if flags & 0x80:
        pos += 3 * (2 << (flags & 7))
    frames = 0
    while pos < len(data):
        block = data[pos]
        if block == 0x3B:
            break
        if block == 0x21:
            label = data[pos + 1]
            if label == 0xF9:
                delays.append(struct.unpack("<H", data[pos + 4:pos + 6])[0])
            pos += 2
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif block == 0x2C:
            frames += 1
            local = data[pos + 9]
            pos += 10
            if local & 0x80:
                pos += 3 * (2 << (local & 7))
            pos += 1  # LZW minimum code size
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        else:
            break
    return frames, set(delays), loops


def need_file(folder, name):
    path = os.path.join(folder, name)
    if not os.path.isfile(path) or os.path.getsize(path) == 0:
        fail(f"missing or empty: {name}")
        return None
    return path


def need_png(folder, name, points=None):
    path = need_file(folder, name)
    if path is None:
        return
    size = png_size(path)
    if size is None:
        fail(f"not a PNG: {name}")
    elif points is not None and (size[0] / 2, size[1] / 2) != points:
        fail(f"{name} is {size}, expected {points} points at two pixels a point")


def need_gif(folder, name, frames, delay):
    path = need_file(folder, name)
    if path is None:
        return
    count, delays, loops = gif_frames(path)
    if count != frames or delays != {delay} or not loops:
        fail(f"{name}: {count} frames, delays {sorted(delays)}, loops {loops}")


def main():
    args = sys.argv[1:]
    expect_failure = args and args[0] == "--expect-failure"
    folder = args[-1]
    result_path = need_file(folder, "smoke-result.json")
    if result_path is None:
        print("\n".join(problems))
        return 1
    result = json.load(open(result_path))
    keys = {"passed", "spriteFrames", "dndBadge", "dndBubbleHidden", "brandAssetsComplete",
            "networkConfigured", "pagesRendered"}
    if set(result) != keys:
        fail(f"smoke-result.json keys {sorted(result)}")
    if result.get("pagesRendered") != PAGES:
        fail(f"pagesRendered {result.get('pagesRendered')}")
    if result.get("networkConfigured") is not False:
        fail("networkConfigured is not false")
    if result.get("dndBadge") is not True or result.get("dndBubbleHidden") is not True:
        fail(f"quiet mode: badge {result.get('dndBadge')}, bubble hidden {result.get('dndBubbleHidden')}")
    if result.get("spriteFrames") != 20:
        fail(f"spriteFrames {result.get('spriteFrames')}")

    if expect_failure:
        if result.get("passed") is not False or result.get("brandAssetsComplete") is not False:
            fail(f"expected a failed run without brand pictures: {result}")
        if os.path.exists(os.path.join(folder, "app-icon.png")):
            fail("app-icon.png written without an icon")
        if problems:
            print("\n".join(problems))
            return 1
        print("smoke failure confirmed")
        return 0

    if result.get("passed") is not True or result.get("brandAssetsComplete") is not True:
        fail(f"smoke-result.json: {result}")
    for page, height in zip(PAGES, [680, 830, 680, 680, 1580]):
        need_png(folder, page + ".png", (860, height))
    need_png(folder, "pet-dnd.png")
    need_png(folder, "poses.png", (800, 1000))
    need_png(folder, "app-icon.png")
    need_png(folder, "wardrobe-poses.png", (1200, 830))
    need_png(folder, "widget-dog.png")
    need_png(folder, "widget-small.png", (170, 170))
    need_png(folder, "widget-medium.png", (360, 170))
    need_gif(folder, "silent-bark.gif", 10, 25)
    need_png(folder, "walk-all-outfits.png", (2560, 1020))
    for outfit in OUTFITS:
        need_gif(folder, f"walk-{outfit}.gif", 16, 7)
    realistic_path = need_file(folder, "realistic-result.json")
    if realistic_path:
        realistic = json.load(open(realistic_path))
        checks = realistic.get("checks", {})
        if realistic.get("passed") is not True or not checks or not all(checks.values()):
            fail("realistic-result.json: failed " + ", ".join(k for k, v in checks.items() if not v))
        if realistic.get("outfits") != 6 or realistic.get("framesPerOutfit") != 80:
            fail("realistic-result.json: outfits/framesPerOutfit")
        if realistic.get("bundledStyle") != "photorealistic-A":
            fail("realistic-result.json: bundledStyle")
        # 6 outfits x (atlas + 80 transparent corners + distinct poses + 15 desktop pictures)
        if len(checks) != 6 * (1 + 80 + 1 + 15):
            fail(f"realistic-result.json: {len(checks)} checks")
    desktop = [n for n in os.listdir(folder) if n.startswith("desktop-") and n.endswith(".png")]
    if len(desktop) != 90:
        fail(f"{len(desktop)} desktop pictures, expected 90")
    if problems:
        print("\n".join(problems))
        return 1
    print("smoke checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
