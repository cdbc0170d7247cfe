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
child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    os.execv(command[0], command)
os.setpgid(child, child)
if where == "fg":
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # handing the terminal over is a change to it
    os.tcsetpgrp(0, child)
_, status = os.waitpid(child, 0)
code = os.waitstatus_to_exitcode(status)
sys.exit(128 - code if code < 0 else code)
