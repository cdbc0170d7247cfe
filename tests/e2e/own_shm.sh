#!/bin/sh
# SPDX-License-Identifier: ISC
# Runs a command with a /dev/shm of its own where it may (as root): libfaketime makes a segment and
# a semaphore there for each process it is loaded into, and qemu-user, which ends without running
# the library's clean-up, leaves both behind. Piled up, their names (by process ID) collide with
# those of the faketime command's later runs. Usage: own_shm.sh COMMAND [ARG...]
if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
  exec unshare --mount --propagation private \
    sh -c 'mount -t tmpfs -o mode=1777,size=16m tmpfs /dev/shm && exec "$@"' own_shm "$@"
fi
exec "$@"
