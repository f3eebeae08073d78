"""What the bundle checks of the nest check runs share: failing with a reason, private result files
(mode 0600) and PNG captures."""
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
