#!/usr/bin/env python3
"""The local plaza server as the application runs it: its announcement, what it serves and refuses, the
outfits file, and its end when the program that started it is gone.

PLAZA_SERVER names runtime/server.py and PLAZA_SITE the site folder (the source tree's by default)."""

import ctypes
import http.client
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", "..", "resources", "plaza"))
SERVER = os.environ.get("PLAZA_SERVER", os.path.join(SOURCE, "runtime", "server.py"))
SITE = os.environ.get("PLAZA_SITE", os.path.join(SOURCE, "site"))
START_TIMEOUT = 30


def read_announcement(process):
    line = process.stdout.readline()
    if not line:
        raise AssertionError("the server said nothing")
    return line


class Server:
    """One server on a copy of the site, in a fresh data folder."""

    def __init__(self, work):
        self.work = work
        self.site = os.path.join(work, "site")
        shutil.copytree(SITE, self.site)
        self.desktop = os.path.join(work, "desktop")
        os.mkdir(self.desktop)
        self.preferences = os.path.join(self.desktop, "plaza-outfits.json")
        self.process = subprocess.Popen(
            [sys.executable, SERVER, "--root", self.site, "--preferences", self.preferences,
             "--desktop", self.desktop],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=os.path.dirname(SERVER),
            env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        self.line = read_announcement(self.process)
        self.url = urllib.parse.urlsplit(json.loads(self.line)["url"])
        self.key = urllib.parse.parse_qs(self.url.query)["key"][0]

    def stop(self):
        """Ends the server; what it wrote after its announcement is kept in `rest`."""
        if self.process.stdout.closed:
            return
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(10)
        self.rest = self.process.stdout.read()
        self.process.stdout.close()

    def request(self, method, path, body=None, key=True, headers=None, raw=None):
        connection = http.client.HTTPConnection(self.url.hostname, self.url.port, timeout=10)
        sent = dict(headers or {})
        if key:
            sent["X-Plaza-Key"] = self.key if key is True else key
        payload = raw
        if body is not None:
            payload = json.dumps(body).encode("utf-8")
            sent.setdefault("Content-Type", "application/json")
        try:
            # A request path sent exactly as written, without the client's normalising.
            connection.putrequest(method, path, skip_accept_encoding=True)
            for name, value in sent.items():
                connection.putheader(name, value)
            if payload is not None:
                connection.putheader("Content-Length", str(len(payload)))
            connection.endheaders()
            if payload is not None:
                try:
                    connection.send(payload)
                except (BrokenPipeError, ConnectionResetError):
                    pass
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def room(self):
        status, data = self.request("GET", "/api/room")
        assert status == 200, status
        return json.loads(data)


class PlazaServerTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="plaza-server-")
        self.server = Server(self.work)

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def test_announces_one_line_with_a_keyed_loopback_address(self):
        announcement = json.loads(self.server.line)
        self.assertEqual(list(announcement), ["url"])
        self.assertTrue(self.server.line.endswith(b"\n"))
        url = self.server.url
        self.assertEqual((url.scheme, url.hostname), ("http", "127.0.0.1"))
        self.assertGreater(url.port, 0)
        self.assertGreaterEqual(len(self.server.key), 32)
        # Nothing follows the announcement, even after requests.
        self.server.room()
        self.server.request("GET", "/missing.html")
        self.server.stop()
        self.assertEqual(self.server.rest, b"")

    def test_each_launch_has_its_own_key(self):
        other = Server(tempfile.mkdtemp(prefix="plaza-other-", dir=self.work))
        try:
            self.assertNotEqual(other.key, self.server.key)
            status, _ = other.request("GET", "/api/room", key=self.server.key)
            self.assertEqual(status, 403)
        finally:
            other.stop()

    def test_serves_the_pages_under_the_root_only(self):
        status, page = self.server.request("GET", "/?key=" + self.server.key + "&embedded=1")
        self.assertEqual(status, 200)
        self.assertIn(b"plaza.js", page)
        self.assertEqual(self.server.request("GET", "/plaza.js")[0], 200)
        secret = os.path.join(self.work, "outside.txt")
        with open(secret, "w") as handle:
            handle.write("outside")
        os.symlink(secret, os.path.join(self.server.site, "linked.txt"))
        for path in ["/../outside.txt", "/%2e%2e/outside.txt", "/..%2foutside.txt", "/linked.txt",
                     "/%2e%2e/%2e%2e/etc/passwd", "/nothing-here.html", "/index.html%00.js"]:
            with self.subTest(path=path):
                status, data = self.server.request("GET", path)
                self.assertEqual(status, 404)
                self.assertNotIn(b"outside", data)

    def test_refuses_api_calls_without_the_key(self):
        for key in [False, "", "0" * 32, self.server.key + "x"]:
            with self.subTest(key=key):
                self.assertEqual(self.server.request("GET", "/api/room", key=key)[0], 403)
                status, _ = self.server.request("POST", "/api/room", {"pet": "pebbo", "joined": True}, key=key)
                self.assertEqual(status, 403)
        self.assertFalse(self.server.room()["pets"]["pebbo"]["joined"])

    def test_keeps_the_room_for_every_page(self):
        status, data = self.server.request("POST", "/api/room", {"pet": "pebbo", "joined": True})
        self.assertEqual(status, 200)
        self.assertTrue(json.loads(data)["pets"]["pebbo"]["joined"])
        room = self.server.room()["pets"]
        self.assertTrue(room["pebbo"]["joined"])
        self.assertFalse(room["dusto"]["joined"])
        self.assertEqual(self.server.request("POST", "/api/leave", {"pet": "pebbo"})[0], 200)
        self.assertFalse(self.server.room()["pets"]["pebbo"]["joined"])

    def test_refuses_pets_outfits_and_bodies_it_does_not_know(self):
        cases = [
            ("/api/room", {"pet": "tamba", "joined": True}, 400),
            ("/api/room", {"pet": "pebbo", "joined": "yes"}, 400),
            ("/api/room", {"joined": True}, 400),
            ("/api/outfit", {"pet": "pebbo", "outfit": "stripe"}, 400),
            ("/api/outfit", {"pet": "dusto", "outfit": "strawberry"}, 400),
            ("/api/outfit", {"pet": "pebbo", "outfit": "../natural"}, 400),
            ("/api/outfit", {"pet": "pebbo", "outfit": 3}, 400),
            ("/api/outfit", ["pebbo", "natural"], 400),
            ("/api/nothing", {"pet": "pebbo"}, 404),
        ]
        for path, body, expected in cases:
            with self.subTest(path=path, body=body):
                self.assertEqual(self.server.request("POST", path, body)[0], expected)
        status, _ = self.server.request("POST", "/api/room", raw=b"pet=pebbo&joined=true",
                                        headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 415)
        status, _ = self.server.request("POST", "/api/room", raw=b"{not json",
                                        headers={"Content-Type": "application/json"})
        self.assertEqual(status, 400)
        self.assertFalse(os.path.exists(self.server.preferences))
        room = self.server.room()["pets"]
        self.assertEqual(sorted(room), ["dusto", "pebbo"])
        self.assertEqual((room["pebbo"]["outfit"], room["dusto"]["outfit"]), ("natural", "natural"))

    def test_refuses_bodies_over_four_kibibytes(self):
        padding = "x" * 4200
        status, _ = self.server.request("POST", "/api/room", {"pet": "pebbo", "joined": True, "pad": padding})
        self.assertEqual(status, 413)
        self.assertFalse(self.server.room()["pets"]["pebbo"]["joined"])
        # Just under the limit is fine.
        body = {"pet": "pebbo", "joined": True, "pad": "x" * 4000}
        self.assertLessEqual(len(json.dumps(body)), 4096)
        self.assertEqual(self.server.request("POST", "/api/room", body)[0], 200)

    def test_keeps_outfits_in_a_private_file_across_launches(self):
        status, _ = self.server.request("POST", "/api/outfit", {"pet": "pebbo", "outfit": "strawberry"})
        self.assertEqual(status, 200)
        self.assertEqual(self.server.request("POST", "/api/outfit", {"pet": "dusto", "outfit": "stripe"})[0], 200)
        mode = stat.S_IMODE(os.stat(self.server.preferences).st_mode)
        self.assertEqual(mode, 0o600)
        with open(self.server.preferences) as handle:
            self.assertEqual(json.load(handle), {"dusto": "stripe", "pebbo": "strawberry"})
        self.assertEqual([name for name in os.listdir(self.server.desktop) if name.startswith(".")], [])
        self.server.stop()
        again = Server.__new__(Server)
        again.work, again.site, again.desktop, again.preferences = (
            self.work, self.server.site, self.server.desktop, self.server.preferences)
        again.process = subprocess.Popen(
            [sys.executable, SERVER, "--root", again.site, "--preferences", again.preferences,
             "--desktop", again.desktop], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        again.line = read_announcement(again.process)
        again.url = urllib.parse.urlsplit(json.loads(again.line)["url"])
        again.key = urllib.parse.parse_qs(again.url.query)["key"][0]
        self.server = again
        room = again.room()["pets"]
        self.assertEqual((room["pebbo"]["outfit"], room["dusto"]["outfit"]), ("strawberry", "stripe"))

    def test_ends_on_sigterm(self):
        self.server.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.server.process.wait(10), 0)


class PlazaServerStartTest(unittest.TestCase):
    def test_refuses_a_desktop_that_is_not_a_folder_and_says_nothing(self):
        with tempfile.TemporaryDirectory() as work:
            not_folder = os.path.join(work, "file")
            open(not_folder, "w").close()
            result = subprocess.run(
                [sys.executable, SERVER, "--root", SITE, "--preferences", os.path.join(work, "p.json"),
                 "--desktop", not_folder], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
            self.assertNotEqual(result.returncode, 0)
            self.assertEqual(result.stdout, b"")

    def test_ends_once_its_parent_is_gone(self):
        # Orphans come to this test, so it can see the server end and reap it.
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
            self.skipTest("cannot become a subreaper")
        with tempfile.TemporaryDirectory() as work:
            parent_script = (
                "import subprocess, sys, time\n"
                "server = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)\n"
                "line = server.stdout.readline()\n"
                "sys.stdout.write('%d\\n' % server.pid)\n"
                "sys.stdout.flush()\n"
                "time.sleep(600)\n")
            parent = subprocess.Popen(
                [sys.executable, "-c", parent_script, sys.executable, SERVER, "--root", SITE,
                 "--preferences", os.path.join(work, "p.json"), "--desktop", work],
                stdout=subprocess.PIPE)
            server_pid = int(parent.stdout.readline())
            parent.kill()
            parent.wait()
            parent.stdout.close()
            deadline = time.monotonic() + 10
            ended = False
            while time.monotonic() < deadline:
                pid, _ = os.waitpid(server_pid, os.WNOHANG)
                if pid == server_pid:
                    ended = True
                    break
                time.sleep(0.1)
            if not ended:
                os.kill(server_pid, signal.SIGKILL)
                os.waitpid(server_pid, 0)
            self.assertTrue(ended, "the server outlived its parent by 10 s")


if __name__ == "__main__":
    unittest.main()
