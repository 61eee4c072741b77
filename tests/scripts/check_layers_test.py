#!/usr/bin/env python3
"""scripts/check-layers.py over small trees: what it refuses and what it lets pass."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

# A tree that follows the rules: each case adds or changes a few files.
BASE = {
    "platform/result.h": "#pragma once\n",
    "platform/gtk/gtk.strings.h": "#pragma once\n",
    "platform/gtk/gtk.backend.cpp": '#include "gtk.strings.h"\n#include "platform/result.h"\n',
    "platform/gtk/CMakeLists.txt": "add_library(ostrel_platform_native STATIC gtk.backend.cpp)\n",
    "platform/CMakeLists.txt": "add_library(ostrel_platform STATIC)\n",
    "tray-base/tray.h": '#pragma once\n#include "platform/result.h"\n',
    "tray-base/CMakeLists.txt": "add_library(ostrel_tray_base STATIC)\ntarget_link_libraries(ostrel_tray_base PUBLIC ostrel_platform)\n",
    "app/main.cpp": '#include "tray-base/tray.h"\n',
    "app/CMakeLists.txt": "add_executable(ostrel-mail main.cpp)\ntarget_link_libraries(ostrel-mail PRIVATE ostrel_platform_native)\n",
}


def run_check(files):
    with tempfile.TemporaryDirectory() as src:
        for rel, text in files.items():
            path = os.path.join(src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_a_tree_that_follows_the_rules_passes(self):
        code, out = run_check(BASE)
        self.assertEqual(code, 0, out)

    def test_refusals(self):
        cases = [
            ("an include up the layers", {"platform/result.h": '#pragma once\n#include "tray-base/tray.h"\n'},
             "platform may not reach up into tray-base"),
            ("a backend header by its path", {"tray-base/tray.cpp": '#include "platform/gtk/gtk.strings.h"\n'},
             "tray-base/tray.cpp includes platform/gtk/gtk.strings.h: a backend's headers are its own"),
            ("a backend header by its bare name (an include folder)",
             {"tray-base/tray.cpp": '#include "gtk.strings.h"\n'},
             "tray-base/tray.cpp includes gtk.strings.h: a backend's headers are its own"),
            ("a backend library linked below the program",
             {"tray-base/CMakeLists.txt": "add_library(ostrel_tray_base STATIC)\n"
                                          "target_link_libraries(ostrel_tray_base PRIVATE\n  ostrel_platform ostrel_platform_native)\n"},
             "tray-base/CMakeLists.txt links ostrel_tray_base to ostrel_platform_native"),
            ("an include cycle", {"tray-base/a.h": '#include "b.h"\n', "tray-base/b.h": '#include "a.h"\n'},
             "include cycle: "),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                code, out = run_check({**BASE, **change})
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_what_is_not_refused(self):
        cases = [
            ("a backend's own files include each other", {}),
            ("a mention in a CMake comment",
             {"tray-base/CMakeLists.txt": "add_library(ostrel_tray_base STATIC)  # not ostrel_platform_native\n"}),
            ("the platform layer includes a backend header",
             {"platform/native.cpp": '#include "platform/gtk/gtk.strings.h"\n'}),
        ]
        for name, change in cases:
            with self.subTest(name):
                code, out = run_check({**BASE, **change})
                self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
