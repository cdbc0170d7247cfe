# SPDX-License-Identifier: ISC
"""Prints, one a line, MODULE.CLASS for each test class of the modules named, read from their
source without importing them (a module may read the environment a test sets, or need a build).
A class counts when it is a test case, deriving from a class whose name ends in TestCase (here or
imported) or from one of the module's test cases, and has a test_ method, its own or one of its
module's bases'. A module with none is printed alone, to run whole.
Usage: list_cases.py MODULE.py..."""

import ast
import os
import sys


def base_name(base):
    if isinstance(base, ast.Name):
        return base.id
    return base.attr if isinstance(base, ast.Attribute) else ""


def cases(source):
    """The test classes of a module's SOURCE, in the order it defines them."""
    is_case, has_tests = {}, {}
    found = []
    for node in ast.parse(source).body:
        if not isinstance(node, ast.ClassDef):
            continue
        bases = [base_name(base) for base in node.bases]
        is_case[node.name] = any(name.endswith("TestCase") or is_case.get(name)
                                 for name in bases)
        has_tests[node.name] = any(
            isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef))
            and item.name.startswith("test") for item in node.body) or any(
            has_tests.get(name) for name in bases)
        if is_case[node.name] and has_tests[node.name]:
            found.append(node.name)
    return found


def main(paths):
    for path in paths:
        module = os.path.splitext(os.path.basename(path))[0]
        with open(path, encoding="utf-8") as f:
            names = cases(f.read())
        for name in names or [None]:
            print(module if name is None else f"{module}.{name}")


if __name__ == "__main__":
    main(sys.argv[1:])
