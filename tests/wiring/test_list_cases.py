# SPDX-License-Identifier: ISC
"""The test classes CTest registers, read from a module's source, are those unittest itself would
run: each module of the table is imported as unittest would import it, and both lists compared."""

import importlib.util
import os
import tempfile
import textwrap
import unittest

from list_cases import cases

HEAD = "import unittest\nfrom unittest import TestCase\n"
MODULES = {  # what the module holds: its source after HEAD
    "a test case with tests": """
        class Dates(unittest.TestCase):
            def test_one(self): pass
        """,
    "a base without tests, a case over it": """
        class BoardTestCase(unittest.TestCase):
            def setUp(self): pass
        class Refusals(BoardTestCase):
            def test_one(self): pass
        """,
    "tests inherited from a base of the module": """
        class Table(TestCase):
            def test_row(self): pass
        class TableOnWine(Table):
            pass
        """,
    "a mixin with tests, which alone is no case": """
        class Checks:
            def test_check(self): pass
        class Checked(Checks, unittest.TestCase):
            pass
        class Unchecked(Checks):
            pass
        """,
    "classes that are no tests, and a case without tests": """
        class Machine:
            def test_drive(self): pass
        class Empty(unittest.TestCase):
            def helper(self): pass
        """,
    "no class": """
        def test_alone(): pass
        """,
}


def loaded(path):
    """The classes unittest runs from the module at PATH, by name."""
    found = importlib.util.spec_from_file_location("fixture", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    return {type(test).__name__ for group in suite for test in group}


class ListCases(unittest.TestCase):
    def test_as_unittest_loads_them(self):
        with tempfile.TemporaryDirectory() as folder:
            for what, body in MODULES.items():
                with self.subTest(what):
                    source = HEAD + textwrap.dedent(body)
                    path = os.path.join(folder, "fixture.py")
                    with open(path, "w") as f:
                        f.write(source)
                    self.assertEqual(set(cases(source)), loaded(path))

    def test_in_the_modules_order(self):
        source = HEAD + textwrap.dedent("""
            class Later(unittest.TestCase):
                def test_one(self): pass
            class Earlier(unittest.TestCase):
                def test_one(self): pass
            """)
        self.assertEqual(cases(source), ["Later", "Earlier"])
