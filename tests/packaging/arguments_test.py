# SPDX-License-Identifier: ISC
"""The table of the arguments every program reads is the same wherever a sysop reads it: in each
program's --help (the suites of each platform hold the programs to QUESTION_ROWS), in the manual
pages, in each zip's README and in docs/behaviour.md; and its words are those the suites try."""

import os
import re
import shutil
import subprocess
import unittest

from harness import QUESTION_ROWS, QUESTIONS, QUESTIONS_EITHER_CASE

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# The plain-text documents, which show the rows as the usage does.
PLAIN = ("packaging/windows/README.txt", "packaging/dos/README.TXT", "docs/behaviour.md")
MANUALS = ("man/korvanel.1.in", "man/korvanel-brand.1.in")


def words(row):
    """The arguments of a row: what stands before its description."""
    return row.decode("ascii").strip().split("  ")[0]


def read(path):
    with open(os.path.join(SOURCE, path), "rb") as f:
        return f.read().replace(b"\r\n", b"\n")


def rendered(manual):
    """MANUAL as man shows it, in plain ASCII lines."""
    if shutil.which("mandoc") is None:
        raise AssertionError("mandoc is missing: install the Debian package mandoc")
    text = subprocess.run(["mandoc", "-Tascii"], input=read(manual), capture_output=True,
                          check=True).stdout.decode("ascii")
    return re.sub(".\b", "", text).splitlines()  # no overstrike for bold


class ArgumentsTable(unittest.TestCase):
    def test_the_rows_hold_the_words_the_suites_try(self):
        listed = {word for row in QUESTION_ROWS for word in words(row).split(", ")}
        asked = {args[0] for args, question in QUESTIONS.items() if question and len(args) == 1}
        self.assertEqual(listed, asked)
        # Another case is a question on Windows and DOS alone.
        self.assertTrue({args for args, question in QUESTIONS_EITHER_CASE.items() if question}
                        > {args for args, question in QUESTIONS.items() if question})

    def test_each_plain_document_shows_the_rows(self):
        for path in PLAIN:
            lines = [line.strip() for line in read(path).decode("utf-8").splitlines()]
            for row in QUESTION_ROWS:
                with self.subTest(document=path, row=row):
                    self.assertIn(row.decode("ascii").strip(), lines)

    def test_each_manual_lists_the_rows_among_its_options(self):
        for manual in MANUALS:
            lines = rendered(manual)
            options = lines[lines.index("OPTIONS"):]
            options = [line.strip() for line in options[:options.index("EXIT STATUS")]]
            for row in QUESTION_ROWS:
                with self.subTest(manual=manual, row=row):
                    self.assertIn(words(row), options)


if __name__ == "__main__":
    unittest.main()
