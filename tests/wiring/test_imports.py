# SPDX-License-Identifier: ISC
"""Every test module the suites run imports with an empty environment, from another folder: its
settings are read when a test runs. CMake lists each suite's modules (the build's
python_modules.txt), with the Python that runs them."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

IMPORT_BARE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "import_bare.py")
# What the check must make of a module: its source, and whether it imports.
FIXTURES = {
    "reads a variable in a test": ("""
        import os, unittest
        class Case(unittest.TestCase):
            def test_one(self): os.environ.get("KORVANEL")
        """, True),
    "reads a variable when imported": ('import os\nPROGRAM = os.environ["KORVANEL"]\n', False),
    "asks for one that may be missing": ('import os\nPROGRAM = os.environ.get("X")\n', False),
    "asks whether one is set": ('import os\nSET = "X" in os.environ\n', False),
    "copies the environment": ("import os\nENV = {**os.environ}\n", False),
    "uses the standard library, which reads its own": ("import tempfile\ntempfile.gettempdir()\n",
                                                        True),
}


def import_bare(python, path):
    """PATH imported by PYTHON with nothing in its environment, from an empty folder."""
    helpers = os.environ.get("PYTHONPATH", "").split(os.pathsep)
    with tempfile.TemporaryDirectory() as elsewhere:
        return subprocess.run([python, IMPORT_BARE, path, *helpers], env={}, cwd=elsewhere,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=120)


class ImportBare(unittest.TestCase):
    def test_every_suite_module(self):
        with open(os.environ["KORVANEL_PYTHON_MODULES"], encoding="utf-8") as f:
            modules = [line.split("\t") for line in f.read().splitlines()]
        self.assertTrue(any(path.endswith("test_imports.py") for _, path in modules), modules)
        for python, path in modules:
            with self.subTest(path):
                result = import_bare(python, path)
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_check_tells_reads_at_import(self):
        with tempfile.TemporaryDirectory() as folder:
            for what, (source, imports) in FIXTURES.items():
                with self.subTest(what):
                    path = os.path.join(folder, "test_fixture.py")
                    with open(path, "w") as f:
                        f.write(textwrap.dedent(source))
                    result = import_bare(sys.executable, path)
                    self.assertEqual(result.returncode == 0, imports, result.stderr)
