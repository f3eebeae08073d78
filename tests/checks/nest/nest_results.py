"""What the bundle checks of the nest check runs share: failing with a reason, private result files
(mode 0600), PNG captures, the development service's request log and the search for fixture tokens."""
import json
import os
import stat
import sys


class Checks:
    def __init__(self, name):
        self.name = name

    def fail(self, reason):
        print("%s check failed: %s" % (self.name, reason), file=sys.stderr)
        sys.exit(1)

    def private(self, path):
        if not os.path.isfile(path):
            self.fail("no " + os.path.basename(path))
        mode = stat.S_IMODE(os.stat(path).st_mode)
        if mode != 0o600:
            self.fail("%s has mode %o" % (os.path.basename(path), mode))

    def picture(self, folder, name):
        path = os.path.join(folder, name)
        self.private(path)
        with open(path, "rb") as file:
            if file.read(8) != b"\x89PNG\r\n\x1a\n":
                self.fail(name + " is no PNG")

    def no_secrets(self, result_folder, service, secrets):
        """None of the secrets in any file of the result folder, the program's output or the service's log."""
        secrets = [secret.encode() for secret in secrets if secret]
        work = os.path.dirname(os.path.abspath(result_folder))
        places = [os.path.join(service, "requests.log")]
        places += [os.path.join(work, "output", name) for name in ("stdout", "stderr")]
        for root, _, files in os.walk(result_folder):
            places += [os.path.join(root, name) for name in files]
        for place in places:
            if not os.path.isfile(place):
                continue
            with open(place, "rb") as file:
                content = file.read()
            if any(secret in content for secret in secrets):
                self.fail("a fixture token is in " + os.path.relpath(place, work))


def request_log(service):
    """The development service's request log, one object a request; empty when it wrote none."""
    path = os.path.join(service, "requests.log")
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8") as file:
        return [json.loads(line) for line in file if line.strip()]
