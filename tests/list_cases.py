# SPDX-License-Identifier: ISC
"""Prints, one a line, MODULE.CLASS for each test class of the modules named, read from their
source without importing them (a module may read the environment a test sets, or need a build):
a class counts when it or a base class of the same module defines a test_ method. A module with
none is printed alone, to run whole. Usage: list_cases.py MODULE.py..."""

import ast
import os
import sys


def cases(path):
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    tests = {}  # class name: whether it has tests, its own or a base's of this module
    found = []
    for node in tree.body:
        if not isinstance(node, ast.ClassDef):
            continue
        own = any(isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef))
                  and item.name.startswith("test") for item in node.body)
        inherited = any(isinstance(base, ast.Name) and tests.get(base.id) for base in node.bases)
        tests[node.name] = own or inherited
        if tests[node.name]:
            found.append(node.name)
    return found


def main(paths):
    for path in paths:
        module = os.path.splitext(os.path.basename(path))[0]
        names = cases(path)
        for name in names or [None]:
            print(module if name is None else f"{module}.{name}")


if __name__ == "__main__":
    main(sys.argv[1:])
