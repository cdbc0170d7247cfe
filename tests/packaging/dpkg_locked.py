# SPDX-License-Identifier: ISC
"""Runs a command holding this system's dpkg front-end lock, the fcntl lock apt and dpkg take
first, waited for while another run holds it: what the command reads of /var/lib/dpkg then stays
whole. Exits 75, saying why on standard output, when another run held it throughout or dpkg was
left interrupted. Usage: dpkg_locked.py SECONDS COMMAND [ARG...]"""

import fcntl
import os
import signal
import sys

LOCK = "/var/lib/dpkg/lock-frontend"
UPDATES = "/var/lib/dpkg/updates"  # what an unfinished dpkg run leaves


class Waited(Exception):
    pass


def refuse(why):
    print(why)
    sys.exit(75)


def main(seconds, command):
    fd = os.open(LOCK, os.O_RDWR | os.O_CREAT, 0o640)

    def give_up(*_):
        raise Waited

    signal.signal(signal.SIGALRM, give_up)
    signal.alarm(seconds)
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX)
    except Waited:
        refuse(f"another apt or dpkg run held dpkg's lock for {seconds} s")
    signal.alarm(0)
    if os.listdir(UPDATES):
        refuse("this system's dpkg was left interrupted: 'dpkg --configure -a' mends it")
    os.set_inheritable(fd, True)  # the lock outlasts the exec, not a closed descriptor
    os.execvp(command[0], command)


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2:])
