# SPDX-License-Identifier: ISC
"""Runs a command as a shell with job control would: the terminal on standard input is the
session's own, and the command has a process group of its own, in the terminal's foreground or
in its background. Exits with the command's status, 128 + N for a signal N.

Usage: on_terminal.py fg|bg COMMAND [ARG...]"""

import fcntl
import os
import signal
import sys
import termios

where, command = sys.argv[1], sys.argv[2:]
os.setsid()
fcntl.ioctl(0, termios.TIOCSCTTY, 0)
# Handing the terminal over is a change to it, which a process outside its foreground may only
# make with SIGTTOU ignored.
signal.signal(signal.SIGTTOU, signal.SIG_IGN)


def hand_over(child):
    """Puts CHILD in a group of its own, in front if asked. Both sides do it, as a shell and its
    child do, so that neither order of running leaves the command in the background."""
    try:
        os.setpgid(child, child)
    except PermissionError:  # the child has done it and gone on to its command
        pass
    if where == "fg":
        os.tcsetpgrp(0, child)


child = os.fork()
if child == 0:
    hand_over(os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)  # the command gets the signals a shell gives
    os.execv(command[0], command)
hand_over(child)
_, status = os.waitpid(child, 0)
code = os.waitstatus_to_exitcode(status)
sys.exit(128 - code if code < 0 else code)
