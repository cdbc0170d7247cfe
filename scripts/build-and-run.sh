#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Builds korvanel (installing the compiler and CMake when they are missing) and runs it once in
# the current directory, which then holds a fresh quotes.bbs.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
"$source_dir/scripts/install-packages.sh" cmake g++ make
(cd "$source_dir" && cmake --preset default >/dev/null && cmake --build --preset default)
status=0
"$source_dir/build/default/korvanel" || status=$?
# A bulletin this run made as root is root's, and the board's own nightly run, as its user,
# could not replace it: say so while the sysop is there to read it.
if [ "$(id -u)" -eq 0 ] && [ -f quotes.bbs ] && [ "$(stat -c %u quotes.bbs)" -eq 0 ] &&
  [ "$(stat -c %u .)" -ne 0 ]; then
  echo "build-and-run: quotes.bbs is root's, so the board's own nightly run cannot replace it;" \
    "give it to the board's user: chown $(stat -c %U .): quotes.bbs" >&2
fi
exit "$status"
