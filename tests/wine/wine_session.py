# SPDX-License-Identifier: ISC
"""The Wine a suite's tests share: its programs, and one session in the suite's prefix, which
wine/prefix.sh made ready and started before the first test (CTest runs it first) and ends after
the last. A run whose session's server ended under it exits 1 and says nothing, and so may one that
Wine itself fails: checked() tells Wine's failures from the program's."""

import os
import re
import subprocess

from harness import tool

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"
_SESSION = {}  # the server the module's runs are on, once start() has made sure of it
WINE_SAYS = re.compile(rb"^[0-9a-f]{4}:err:[^\n]*\n?", re.M)  # Wine's error channel's lines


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
    _SESSION["server"] = server()
    _SESSION["server_said_at"] = _server_said_size()
    if _SESSION["server"] is None:
        raise RuntimeError(f"no Wine server runs for {os.environ['WINEPREFIX']} once started")


def server():
    """The prefix's running server, as its process id and start time (an id may be reused), or
    None: the server works in a folder named for the prefix's device and inode."""
    prefix = os.stat(os.environ["WINEPREFIX"])
    folder = f"server-{prefix.st_dev:x}-{prefix.st_ino:x}"
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if not f.read().startswith("wineserver"):
                    continue
            if os.path.basename(os.readlink(f"/proc/{pid}/cwd")) != folder:
                continue
            with open(f"/proc/{pid}/stat") as f:
                return int(pid), f.read().rsplit(")", 1)[1].split()[19]
        except OSError:  # ended meanwhile, or another user's
            continue
    return None


def _server_said_size():
    try:
        return os.path.getsize(os.environ["WINEPREFIX"] + ".server.log")
    except OSError:
        return 0


def _server_said():
    """What the session's server has written since the session began (prefix.sh keeps it)."""
    try:
        with open(os.environ["WINEPREFIX"] + ".server.log", "rb") as f:
            f.seek(_SESSION.get("server_said_at", 0))
            return f.read()
    except OSError:
        return b""


def errors_kept():
    """The environment of a run whose result goes through checked(): Wine's error channel on,
    its lines set apart from the program's standard error there."""
    return {**environment(), "WINEDEBUG": "-all,err+all"}


def checked(result, says_why=True):
    """RESULT of a run under Wine, with Wine's own error lines taken off its standard error, once
    it is sure that the exit is the program's. A program that SAYS_WHY before it exits 1, as
    korvanel's do, never exits 1 with nothing said: such an exit is Wine's. Of another (cmd),
    it is Wine's where Wine said why, or the session's server ended or was replaced meanwhile.
    The test then fails saying so, with both."""
    said = b"".join(WINE_SAYS.findall(result.stderr or b""))
    if said:
        result.stderr = WINE_SAYS.sub(b"", result.stderr)
    if result.returncode == 1 and not result.stdout and not result.stderr:
        then, now = _SESSION.get("server"), server()
        if not (says_why or said or now != then):
            return result
        server_said = ("up throughout" if now == then else
                       f"{then} (process id, start) then, {now} now")
        raise AssertionError(f"Wine failed, not the program: exit 1 with nothing said by the "
                             f"program; the prefix's server {server_said}; Wine said "
                             f"{said.decode(errors='replace')!r}, its server "
                             f"{_server_said().decode(errors='replace')!r}: {result.args}")
    return result
