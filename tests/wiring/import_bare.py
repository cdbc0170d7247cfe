# SPDX-License-Identifier: ISC
"""Imports one test module as unittest would from the module's folder, and loads its tests, with
every read of the environment by the tests' own code (the module's folder and the helpers')
failing: a module's settings are read when a
test runs, never when CMake lists it or a suite imports it beside others. The variables the
standard library reads are its own business.
Usage: import_bare.py MODULE.py HELPER_FOLDER..."""

import _collections_abc
import os
import sys
import traceback
import unittest

OWN = []  # the folders of the tests' own code
# The mapping's own code, between a read and the code that asked (frozen in a newer Python).
PASSING = {__file__, os.__file__, _collections_abc.__file__, "<frozen os>",
           "<frozen _collections_abc>"}


def reader():
    """The frame of the code that asked, past the mapping's own methods, when it is the tests'."""
    frame = sys._getframe(1)
    while frame and frame.f_code.co_filename in PASSING:
        frame = frame.f_back
    if frame and any(os.path.abspath(frame.f_code.co_filename).startswith(folder + os.sep)
                     for folder in OWN):
        return frame
    return None


class Watched(type(os.environ)):
    def __getitem__(self, key):
        self.refuse(key)
        return super().__getitem__(key)

    def __iter__(self):
        self.refuse("every variable")
        return super().__iter__()

    def refuse(self, what):
        frame = reader()
        if frame:
            raise RuntimeError(f"{what} read from the environment while importing, at "
                               f"{frame.f_code.co_filename}:{frame.f_lineno}")


def main(path, helpers):
    OWN.extend(os.path.abspath(folder) for folder in (os.path.dirname(path), *helpers) if folder)
    sys.path[:0] = OWN
    os.environ.__class__ = Watched
    module = os.path.splitext(os.path.basename(path))[0]
    try:
        unittest.defaultTestLoader.loadTestsFromModule(__import__(module))
    except BaseException:
        traceback.print_exc()
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
