#!/usr/bin/env python3
"""scripts/check-layers on small trees: where a system header may be included."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

# (file in the tree, its include, refused)
CASES = [
    ("link/Reader.cpp", "<unistd.h>", True),
    ("platform/Port.h", "<termios.h>", True),
    ("firmware/Image.cpp", "<sys/stat.h>", True),
    ("monitor/Page.cpp", "<windows.h>", True),
    ("platform/posix/Port.cpp", "<unistd.h>", False),
    ("platform/win32/Port.cpp", "<windows.h>", False),
    ("link/Reader.cpp", "<cstdint>", False),
    ("firmware/Image.cpp", "<filesystem>", False),
    ("monitor/Page.cpp", "<stdint.h>", False),
    # An angle-bracket include that lands in the tree is the project's own.
    ("link/Reader.cpp", "<platform/Clock.h>", False),
]


class SystemHeaders(unittest.TestCase):
    def run_checker(self, path, include):
        with tempfile.TemporaryDirectory() as root:
            for name, text in ((path, "#include %s\n" % include), ("platform/Clock.h", "#pragma once\n")):
                os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(root, name), "w", encoding="utf-8") as handle:
                    handle.write(text)
            return subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True, timeout=60)

    def test_system_includes_only_in_the_system_folders(self):
        for path, include, refused in CASES:
            with self.subTest(path=path, include=include):
                result = self.run_checker(path, include)
                if refused:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn("%s:1: " % path, result.stdout)
                    self.assertIn("system header", result.stdout)
                    self.assertIn(include, result.stdout)
                else:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
