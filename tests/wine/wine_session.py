# SPDX-License-Identifier: ISC
"""The Wine a suite's tests share: its programs, and one session in the suite's prefix, which
wine/prefix.sh made ready and started before the first test (CTest runs it first) and ends after
the last."""

import os
import subprocess

from harness import tool

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"


def environment():
    """What a Wine run takes from the test's environment: the prefix and Wine's debug channels."""
    return {k: os.environ[k] for k in ("WINEPREFIX", "WINEDEBUG", "HOME") if k in os.environ}


def start():
    """One server for every run of the module's tests, and Wine's own services started on none of
    a test's pipes: they start with the first program and inherit its standard handles, so that
    what they print would read as the program's. Under CTest both are up already, and this
    only makes sure."""
    tool(WINE)
    tool(WINESERVER)
    if not os.path.exists(os.path.join(os.environ["WINEPREFIX"], ".update-timestamp")):
        raise RuntimeError("the Wine prefix is not made ready: run the tests through CTest")
    env = {**os.environ, **environment()}
    quiet = dict.fromkeys(("stdin", "stdout", "stderr"), subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-p"], env=env, **quiet)  # or already up
    subprocess.run([WINE, "cmd", "/c", "exit"], env=env, timeout=120, **quiet)
