#!/usr/bin/env python3
"""The local plaza: a small web server on 127.0.0.1 for the preview build's plaza demo.

It serves the pages under --root and keeps the room (which pets are in it, in which outfit) in memory
for every page it serves. Its first and only output is one JSON line, {"url": ...}, naming the page
address; that address carries a key made at start which every API request must send back in the
"X-Plaza-Key" header, so no other page on this computer can drive the room. Outfits chosen on the pages
are kept in --preferences. The server ends on SIGTERM or SIGINT, and by itself once the program that
started it is gone.
"""

import argparse
import hmac
import json
import mimetypes
import os
import secrets
import signal
import sys
import tempfile
import threading
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MAX_BODY_BYTES = 4096
MAX_CATALOG_BYTES = 65536
MAX_PREFERENCES_BYTES = 65536
KEY_HEADER = "X-Plaza-Key"
CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json; charset=utf-8",
    ".png": "image/png",
    ".svg": "image/svg+xml",
}


class Refused(Exception):
    """A request the server answers with an error status and no change."""

    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status
        self.reason = reason


def read_capped(path, limit):
    """The file's bytes, or None when it is missing, not a regular file or larger than the limit."""
    if not os.path.isfile(path):
        return None
    try:
        with open(path, "rb") as handle:
            data = handle.read(limit + 1)
    except OSError:
        return None
    return data if len(data) <= limit else None


def load_catalog(root):
    """pet key -> {"name", "outfits": {outfit id -> name}} from the site's catalog.json."""
    data = read_capped(os.path.join(root, "catalog.json"), MAX_CATALOG_BYTES)
    if data is None:
        raise SystemExit("catalog.json is missing or too large")
    document = json.loads(data.decode("utf-8"))
    pets = document.get("pets") if isinstance(document, dict) else None
    if not isinstance(pets, dict):
        raise SystemExit("catalog.json has no pets")
    catalog = {}
    for key, pet in pets.items():
        outfits = pet.get("outfits") if isinstance(pet, dict) else None
        if not isinstance(outfits, dict) or not outfits:
            continue
        catalog[key] = {
            "name": pet.get("name") if isinstance(pet.get("name"), str) else key,
            "outfits": {
                outfit: (entry.get("name") if isinstance(entry, dict) and isinstance(entry.get("name"), str)
                         else outfit)
                for outfit, entry in outfits.items()
            },
        }
    return catalog


class Room:
    """Who is on the lawn and in which outfit; shared by every page and request thread."""

    def __init__(self, catalog, preferences_path):
        self._lock = threading.Lock()
        self._catalog = catalog
        self._preferences_path = preferences_path
        self._joined = {key: False for key in catalog}
        self._outfits = {key: self._first_outfit(key) for key in catalog}
        self._outfits.update(self._saved_outfits())

    def _first_outfit(self, pet):
        outfits = self._catalog[pet]["outfits"]
        return "natural" if "natural" in outfits else next(iter(outfits))

    def _saved_outfits(self):
        data = read_capped(self._preferences_path, MAX_PREFERENCES_BYTES)
        if data is None:
            return {}
        try:
            saved = json.loads(data.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return {}
        if not isinstance(saved, dict):
            return {}
        return {pet: outfit for pet, outfit in saved.items()
                if pet in self._catalog and isinstance(outfit, str) and outfit in self._catalog[pet]["outfits"]}

    def _pet(self, body):
        pet = body.get("pet")
        if not isinstance(pet, str) or pet not in self._catalog:
            raise Refused(HTTPStatus.BAD_REQUEST, "unknown pet")
        return pet

    def view(self):
        with self._lock:
            return self._view_locked()

    def _view_locked(self):
        return {
            "pets": {
                key: {
                    "name": pet["name"],
                    "joined": self._joined[key],
                    "outfit": self._outfits[key],
                    "outfits": [{"id": outfit, "name": name} for outfit, name in pet["outfits"].items()],
                }
                for key, pet in self._catalog.items()
            }
        }

    def set_joined(self, body):
        pet = self._pet(body)
        joined = body.get("joined")
        if not isinstance(joined, bool):
            raise Refused(HTTPStatus.BAD_REQUEST, "joined must be true or false")
        with self._lock:
            self._joined[pet] = joined
            return self._view_locked()

    def leave(self, body):
        return self.set_joined({"pet": self._pet(body), "joined": False})

    def wear(self, body):
        pet = self._pet(body)
        outfit = body.get("outfit")
        if not isinstance(outfit, str) or outfit not in self._catalog[pet]["outfits"]:
            raise Refused(HTTPStatus.BAD_REQUEST, "unknown outfit")
        with self._lock:
            if self._outfits[pet] != outfit:
                self._outfits[pet] = outfit
                self._save_locked()
            return self._view_locked()

    def _save_locked(self):
        """Writes the outfits beside the destination, readable by the owner only, then renames."""
        folder = os.path.dirname(os.path.abspath(self._preferences_path))
        data = json.dumps(self._outfits, indent=4, sort_keys=True).encode("utf-8")
        descriptor, temporary = tempfile.mkstemp(prefix=".plaza-outfits-", dir=folder)
        try:
            os.fchmod(descriptor, 0o600)
            with os.fdopen(descriptor, "wb") as handle:
                handle.write(data)
                handle.flush()
                os.fsync(handle.fileno())
            os.replace(temporary, self._preferences_path)
        except BaseException:
            try:
                os.unlink(temporary)
            except OSError:
                pass
            raise


class PlazaHandler(BaseHTTPRequestHandler):
    server_version = "PebboPlaza/1"
    protocol_version = "HTTP/1.1"

    # Set on the class by serve().
    root = ""
    key = ""
    room = None

    def log_message(self, format, *args):
        # The announcement is the server's only output.
        pass

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        try:
            if path.startswith("/api/"):
                self._check_key()
                if path != "/api/room":
                    raise Refused(HTTPStatus.NOT_FOUND, "no such call")
                self._send_json(self.room.view())
            else:
                self._send_file(path)
        except Refused as refusal:
            self._send_error(refusal)

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        actions = {"/api/room": self.room.set_joined, "/api/leave": self.room.leave, "/api/outfit": self.room.wear}
        try:
            self._check_key()
            if path not in actions:
                raise Refused(HTTPStatus.NOT_FOUND, "no such call")
            self._send_json(actions[path](self._read_body()))
        except Refused as refusal:
            self._send_error(refusal)

    def _check_key(self):
        sent = self.headers.get(KEY_HEADER, "")
        if not hmac.compare_digest(sent.encode("utf-8", "replace"), self.key.encode("ascii")):
            raise Refused(HTTPStatus.FORBIDDEN, "missing or wrong key")

    def _read_body(self):
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit():
            raise Refused(HTTPStatus.LENGTH_REQUIRED, "a body needs its length")
        if int(length) > MAX_BODY_BYTES:
            # The body stays unread, so the connection cannot be used again.
            self.close_connection = True
            raise Refused(HTTPStatus.REQUEST_ENTITY_TOO_LARGE, "body too large")
        media = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
        data = self.rfile.read(int(length))
        if media != "application/json":
            raise Refused(HTTPStatus.UNSUPPORTED_MEDIA_TYPE, "JSON only")
        try:
            body = json.loads(data.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise Refused(HTTPStatus.BAD_REQUEST, "not JSON")
        if not isinstance(body, dict):
            raise Refused(HTTPStatus.BAD_REQUEST, "not a JSON object")
        return body

    def _resolve(self, path):
        """The file under the root that the address names; never one outside it."""
        relative = urllib.parse.unquote(path).lstrip("/") or "index.html"
        if "\0" in relative:
            raise Refused(HTTPStatus.NOT_FOUND, "no such file")
        candidate = os.path.realpath(os.path.join(self.root, relative))
        if os.path.commonpath([candidate, self.root]) != self.root or not os.path.isfile(candidate):
            raise Refused(HTTPStatus.NOT_FOUND, "no such file")
        return candidate

    def _send_file(self, path):
        file = self._resolve(path)
        extension = os.path.splitext(file)[1].lower()
        content_type = CONTENT_TYPES.get(extension) or mimetypes.guess_type(file)[0] or "application/octet-stream"
        try:
            with open(file, "rb") as handle:
                data = handle.read()
        except OSError:
            raise Refused(HTTPStatus.NOT_FOUND, "no such file")
        self._send(HTTPStatus.OK, content_type, data)

    def _send_json(self, value):
        self._send(HTTPStatus.OK, "application/json; charset=utf-8",
                   json.dumps(value, ensure_ascii=False).encode("utf-8"))

    def _send_error(self, refusal):
        self._send(refusal.status, "application/json; charset=utf-8",
                   json.dumps({"error": refusal.reason}).encode("utf-8"))

    def _send(self, status, content_type, data):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="the folder of the pages")
    parser.add_argument("--preferences", required=True, help="the file the chosen outfits are kept in")
    parser.add_argument("--desktop", required=True, help="the application's data folder")
    return parser.parse_args(argv)


def serve(argv):
    arguments = parse_arguments(argv)
    root = os.path.realpath(arguments.root)
    if not os.path.isdir(root):
        raise SystemExit("--root is not a folder")
    if not os.path.isdir(arguments.desktop):
        raise SystemExit("--desktop is not a folder")
    parent = os.getppid()

    handler = type("Handler", (PlazaHandler,), {
        "root": root,
        "key": secrets.token_hex(16),
        "room": Room(load_catalog(root), arguments.preferences),
    })
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    stop = threading.Event()
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda *_: stop.set())
    worker = threading.Thread(target=server.serve_forever, name="plaza-server", daemon=True)
    worker.start()

    query = urllib.parse.urlencode({"key": handler.key})
    sys.stdout.write(json.dumps({"url": "http://127.0.0.1:%d/?%s" % (server.server_address[1], query)}) + "\n")
    sys.stdout.flush()

    # A parent that ended without stopping us leaves us with another parent.
    while not stop.wait(1.0):
        if os.getppid() != parent:
            break
    server.shutdown()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(serve(sys.argv[1:]))
