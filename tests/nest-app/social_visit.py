#!/usr/bin/env python3
"""A friend's visit and its letter on the nest-dev bundle, against the development service's "visit" scenario.

  social_visit.py invite PROBE RECORD    (PREPARE) the two accounts become friends and the host invites the
                                         owner's first pet; then, in the background, the card's "让它去玩" is
                                         clicked, the host sends the pet home with a message and the letter
                                         card's "收好" is clicked
  social_visit.py letter PROBE HUB_PROBE RECORD
                                         (PREPARE) the same visit is answered and ended through the service
                                         before the program starts, so the pet with the larger id comes home
                                         with an unread letter, and the host invites the other pet, so an
                                         invitation card holds the release notice back; in the background
                                         "收好" is clicked (the test refuses the read), the hub window is
                                         closed, the host withdraws the invitation once the pets are watched,
                                         and the release notice on the other pet is clicked
  social_visit.py check-invite SERVICE_DIR RECORD
  social_visit.py check-letter SERVICE_DIR RECORD

Each background run writes one line per step into RECORD and "done" last; captures go beside it. The
tokens come from the service's fixture file and travel only in request headers. Every wait is on a
condition with a deadline.
"""
import json
import os
import subprocess
import sys
import threading
import time
import urllib.request

HOST_MESSAGE = "下次再来玩，草地上的球给你留着。"
CARD_TITLE = "^朋友来敲门$"
LETTER_TITLE = "^阿树 捎来的话$"


def fail(reason):
    print("social visit check failed: " + reason, file=sys.stderr)
    sys.exit(1)


class Service:
    def __init__(self, folder):
        self.folder = folder
        with open(os.path.join(folder, "service-info.json"), encoding="utf-8") as file:
            self.origin = json.load(file)["origin"]
        with open(os.path.join(folder, "fixtures", "visit.json"), encoding="utf-8") as file:
            self.fixture = json.load(file)

    def call(self, method, path, token, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.origin + path, data=data, method=method,
                                         headers={"Authorization": "Bearer " + token,
                                                  "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.load(reply)

    def owner(self, method, path, body=None):
        return self.call(method, path, self.fixture["ownerToken"], body)

    def host(self, method, path, body=None):
        return self.call(method, path, self.fixture["hostToken"], body)

    def log(self):
        try:
            with open(os.path.join(self.folder, "requests.log"), encoding="utf-8") as file:
                return [json.loads(line) for line in file if line.strip()]
        except FileNotFoundError:
            return []

    def logged(self, method, path, status=None):
        return [line for line in self.log() if line.get("method") == method and line.get("path") == path
                and (status is None or line.get("status") == status)]


def befriend_and_invite(service, pet):
    code = service.host("POST", "/api/nest/friends/code", {})["code"]
    service.owner("POST", "/api/nest/friends/accept", {"code": code})
    owner_id = service.owner("GET", "/api/nest/state")["account"]["id"]
    visit = service.host("POST", "/api/nest/visits", {"owner": owner_id, "pets": [pet]})["id"]
    return visit


def pets(service):
    """The owner's two pets as (id, name), smaller id first."""
    state = service.owner("GET", "/api/nest/state")
    return sorted((pet["id"], pet["name"]) for pet in state["pets"] if pet["id"] in service.fixture["pets"])


def x(*args):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    return result.stdout.split() if result.returncode == 0 else []


def windows(title):
    return x("search", "--onlyvisible", "--name", title)


def geometry(window):
    values = {}
    for line in subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                               capture_output=True, text=True).stdout.splitlines():
        key, _, value = line.partition("=")
        values[key] = value
    return tuple(int(values.get(key, -1)) for key in ("X", "Y", "WIDTH", "HEIGHT"))


def until(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    return condition()


CLICKS = threading.Lock()


def click(px, py):
    with CLICKS:
        x("mousemove", str(px), str(py), "click", "1")


def title_of(name):
    return "^" + name + "$"


def screen_part(hub_probe, rect):
    """Rows of (r, g, b) bytes of a part of the screen as it shows."""
    px, py, pw, ph = rect
    data = subprocess.run([hub_probe, "pixels", str(px), str(py), str(pw), str(ph)], capture_output=True).stdout
    header, width = data.split(b"\n", 3), pw * 3
    if len(header) < 4 or header[0] != b"P6":
        return []
    pixels = header[3]
    return [pixels[y * width:(y + 1) * width] for y in range(ph)]


def bubble(hub_probe, rect):
    """The centre of a speech bubble in the pet panel's rectangle: rows whose longest light-grey run is
    about as wide as a bubble, never the panel's whole width (a page showing through the clear part)."""
    px, py, pw, ph = rect
    box = min(330, pw - 20)
    found = []
    for y, row in enumerate(screen_part(hub_probe, rect)):
        best, run = 0, 0
        for column in range(pw):
            r, g, b = row[3 * column:3 * column + 3]
            run = run + 1 if min(r, g, b) >= 225 and max(r, g, b) - min(r, g, b) <= 6 else 0
            best = max(best, run)
        if box * 0.6 <= best <= box + 2:
            found.append(y)
    if len(found) < 20:
        return None
    return px + pw // 2, py + (found[0] + found[-1]) // 2


def red_pixels(hub_probe, rect):
    count = 0
    for row in screen_part(hub_probe, rect):
        for column in range(0, len(row), 3):
            r, g, b = row[column:column + 3]
            count += r >= 170 and g <= 100 and b <= 100
    return count


class Record:
    def __init__(self, path):
        self.path = path
        self.folder = os.path.dirname(path)
        self.start = time.monotonic()
        open(path, "w").close()
        open(path + ".times", "w").close()

    def note(self, line):
        with open(self.path, "a", encoding="utf-8") as file:
            file.write(line + "\n")
        with open(self.path + ".times", "a", encoding="utf-8") as file:
            file.write("%6.1f %s\n" % (time.monotonic() - self.start, line))


def grab(probe, record, name):
    subprocess.run([probe, "grab", os.path.join(record.folder, name)], capture_output=True)
    return os.path.join(record.folder, name)


def run_invite(service, probe, record, visit):
    (small, small_name), (large, large_name) = pets(service)
    first = service.fixture["pets"][0]
    first_name = small_name if first == small else large_name
    # The scenario's two pets may share a name: count the panels named like the invited one.
    def panels():
        return len(windows(title_of(first_name)))

    at_home = 2 if small_name == large_name else 1
    if not until(lambda: len(windows(CARD_TITLE)) == 1 and panels() == at_home, 90):
        record.note("no invitation card")
        return
    time.sleep(0.5)  # the panel settles in its place
    card = windows(CARD_TITLE)[0]
    cx, cy, cw, ch = geometry(card)
    record.note("card %d %d %d %d" % (cx, cy, cw, ch))
    grab(probe, record, "invitation.png")
    # "让它去玩" is the first button of the bottom row, inside the card's 21-point margin.
    click(cx + 21 + 30, cy + ch - 21 - 14)
    accept = "/api/nest/visits/%s/accept" % visit
    if until(lambda: service.logged("POST", accept, 200), 20):
        record.note("accepted")
    if until(lambda: not windows(CARD_TITLE), 10):
        record.note("card closed")
    if until(lambda: panels() == at_home - 1, 20):
        record.note("pet left")
    grab(probe, record, "visiting.png")
    service.host("POST", "/api/nest/visits/%s/return" % visit, {"pet": first, "message": HOST_MESSAGE})
    record.note("sent home")
    if not until(lambda: panels() == at_home and windows(LETTER_TITLE), 40):
        record.note("no letter card")
        return
    record.note("pet back")
    time.sleep(0.5)
    letter = windows(LETTER_TITLE)[0]
    lx, ly, lw, lh = geometry(letter)
    record.note("letter %d %d %d %d" % (lx, ly, lw, lh))
    grab(probe, record, "letter.png")
    letter_id = [l["id"] for l in service.owner("GET", "/api/nest/state")["letters"] if l["pet"] == first][0]
    # "收好" stands at the card's bottom right.
    click(lx + lw - 14 - 12, ly + lh - 14 - 8)
    if until(lambda: service.logged("POST", "/api/nest/letters/%s/read" % letter_id, 200), 15):
        record.note("kept")
    if until(lambda: not windows(LETTER_TITLE), 10):
        record.note("letter closed")
    # After one more state refresh the kept letter must not come back.
    polls = len(service.logged("GET", "/api/nest/state", 200))
    until(lambda: len(service.logged("GET", "/api/nest/state", 200)) > polls + 1, 12)
    time.sleep(0.5)
    if windows(LETTER_TITLE):
        record.note("letter back")
    record.note("reads %d" % len(service.logged("POST", "/api/nest/letters/%s/read" % letter_id)))
    record.note("accepts %d" % len(service.logged("POST", accept)))
    grab(probe, record, "kept.png")


def notice_marked():
    """Whether the program has marked the release notice shown in the account's desktop preferences."""
    root = os.path.join(os.environ.get("XDG_DATA_HOME", ""), "PebboNestPreview")
    for folder, _, files in os.walk(root):
        if "desktop.json" in files:
            try:
                with open(os.path.join(folder, "desktop.json"), encoding="utf-8") as file:
                    if json.load(file).get("seenReleaseHints"):
                        return True
            except (OSError, ValueError):
                pass
    return False


def run_letter(service, probe, hub_probe, record, letter_id, invitation):
    def hub_state():
        return subprocess.run([hub_probe, "mapped", "Velko"], capture_output=True, text=True).stdout.strip()

    def close_hub():
        # A loaded machine may still be busy with the hub page's first load: ask again for up to 30 s.
        for _ in range(10):
            subprocess.run([hub_probe, "close", "Velko"], capture_output=True)
            if until(lambda: hub_state() == "unmapped", 3):
                break
        return hub_state()

    # The hub window is closed: a click on the notice must bring it back.
    if not until(lambda: hub_state() == "mapped", 60):
        record.note("no hub window")
        return
    # The notice shows once, for eight seconds, as soon as a pet is free: on a loaded machine that was
    # over before the steps below began to look for it. The invitation card holds it back till then.
    if until(lambda: windows(CARD_TITLE), 60):
        record.note("card open")
    record.note("hub " + close_hub())

    (small, small_name), (large, large_name) = pets(service)
    if not until(lambda: len({w for n in (small_name, large_name) for w in windows(title_of(n))}) == 2, 60):
        record.note("no pets")
        return
    panels = [geometry(w) for w in sorted({w for n in (small_name, large_name) for w in windows(title_of(n))})]
    record.note("pets")

    # The notice's bubble lasts only seconds and may come at any time now: it is watched for and clicked
    # beside the letter's steps.
    seen = {}

    def watch():
        end = time.monotonic() + 60
        while time.monotonic() < end:
            for rect in panels:
                where = bubble(hub_probe, rect)
                if where:
                    click(*where)
                    seen.update(rect=rect, where=where)
                    # It comes back over the letter card's place: a capture, then it goes again.
                    if until(lambda: hub_state() == "mapped", 15):
                        seen.update(reopened=True)
                        time.sleep(1.5)  # the page draws its updates tab
                        grab(probe, record, "updates.png")
                        close_hub()
                    return
            time.sleep(0.2)

    watcher = threading.Thread(target=watch)
    watcher.start()
    if notice_marked():
        record.note("release notice shown while the card was open")
    service.host("POST", "/api/nest/visits/%s/cancel" % invitation, {})
    record.note("invitation withdrawn")

    if not until(lambda: windows(LETTER_TITLE), 60):
        record.note("no letter card")
        watcher.join()
        return
    time.sleep(0.5)
    letter = windows(LETTER_TITLE)[0]
    lx, ly, lw, lh = geometry(letter)
    record.note("letter %d %d %d %d" % (lx, ly, lw, lh))
    before = red_pixels(hub_probe, (lx, ly, lw, lh))
    click(lx + lw - 14 - 12, ly + lh - 14 - 8)
    read = "/api/nest/letters/%s/read" % letter_id
    if until(lambda: service.logged("POST", read, 503), 15):
        record.note("refused")
    # The red line shows as red pixels the card did not have before; the card is looked up again at
    # each try, since a card that follows its pet may have moved on a loaded machine.
    def card_red():
        cards = windows(LETTER_TITLE)
        return red_pixels(hub_probe, geometry(cards[0])) if cards else 0

    if until(lambda: card_red() > before + 40, 25):
        record.note("error line")
    else:
        cards = windows(LETTER_TITLE)
        record.note("no error line, card %s" % (" ".join(map(str, geometry(cards[0]))) if cards else "gone"))
    grab(probe, record, "refused.png")
    unread = [l for l in service.owner("GET", "/api/nest/state")["letters"]
              if l["id"] == letter_id and l.get("read_at") is None]
    record.note("unread %d" % len(unread))

    watcher.join()
    if not seen:
        record.note("no notice")
        return
    # The two pets may share a name: the letter card floats centred over its own pet, the larger id.
    centre = lx + lw / 2
    carrier = min(panels, key=lambda rect: abs(rect[0] + rect[2] / 2 - centre))
    record.note("notice on the %s" % ("letter's pet" if seen["rect"] == carrier else "free pet"))
    if seen.get("reopened"):
        record.note("hub reopened")
    if any(bubble(hub_probe, rect) for rect in panels):
        record.note("a notice bubble stayed")


def background(function, *args):
    """Forks the rest of the run into the background, so the prepare step ends and the program starts."""
    if os.fork() == 0:
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for stream in (0, 1, 2):
            os.dup2(devnull, stream)
        record = args[-1]
        try:
            function(*args)
        except Exception as error:  # noqa: BLE001 - the record says what broke
            record.note("error %r" % error)
        record.note("done")
        os._exit(0)


def record_lines(path):
    with open(path, encoding="utf-8") as file:
        return [line.strip() for line in file]


def expect(lines, wanted):
    missing = [line for line in wanted if line not in lines]
    if missing or "done" not in lines:
        fail("missing %r in the record %r" % (missing, lines))


def main(args):
    command = args[0]
    if command == "invite":
        probe, path = args[1], args[2]
        service = Service(os.environ["PEBBO_SERVICE_DIR"])
        visit = befriend_and_invite(service, service.fixture["pets"][0])
        background(lambda p, r: run_invite(service, p, r, visit), probe, Record(path))
    elif command == "letter":
        probe, hub_probe, path = args[1], args[2], args[3]
        service = Service(os.environ["PEBBO_SERVICE_DIR"])
        (small, _), (large, _) = pets(service)
        visit = befriend_and_invite(service, large)
        service.owner("POST", "/api/nest/visits/%s/accept" % visit, {})
        letter_id = service.host("POST", "/api/nest/visits/%s/return" % visit,
                                 {"pet": large, "message": HOST_MESSAGE})["letter"]
        owner_id = service.owner("GET", "/api/nest/state")["account"]["id"]
        invitation = service.host("POST", "/api/nest/visits", {"owner": owner_id, "pets": [small]})["id"]
        background(lambda p, h, r: run_letter(service, p, h, r, letter_id, invitation), probe, hub_probe,
                   Record(path))
    elif command == "check-invite":
        lines = record_lines(args[2])
        expect(lines, ["accepted", "card closed", "pet left", "sent home", "pet back", "kept", "letter closed",
                       "reads 1", "accepts 1"])
        if "letter back" in lines:
            fail("the kept letter's card came back")
        card = next(line.split()[1:] for line in lines if line.startswith("card "))
        if [int(v) for v in card] != [1920 - 360, 25, 340, 190]:
            fail("the invitation card stood at %r" % card)
        letter = next(line.split()[1:] for line in lines if line.startswith("letter "))
        if [int(v) for v in letter[2:]] != [280, 112]:
            fail("the letter card was %r" % letter)
    elif command == "check-letter":
        service = Service(args[1])
        lines = record_lines(args[2])
        expect(lines, ["card open", "invitation withdrawn", "refused", "error line", "unread 1", "hub unmapped",
                       "hub reopened"])
        if "release notice shown while the card was open" in lines:
            fail("the release notice showed while the invitation card was open")
        notice = [line for line in lines if line.startswith("notice ")]
        if notice != ["notice on the free pet"]:
            fail("the notice was %r" % notice)
        if "a notice bubble stayed" in lines:
            fail("a notice bubble stayed after the click")
        reads = [line for line in service.log() if line.get("path", "").startswith("/api/nest/letters/")]
        if len(reads) != 1 or reads[0].get("status") != 503:
            fail("expected one refused read, got %r" % reads)
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv[1:])
