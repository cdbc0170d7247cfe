#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The whole power-cut replay, of which the test suite runs a sample: eight dated runs on each file
# system; before each flush completes, every set of the writes it does not cover kept or lost
# (4096 sets where there are more); at each cut, the write under way torn at every prefix of its
# sectors and at 16 sets of them. Prints per file system the crash states, the bad ones, those a
# torn write of the file system's own left unmountable, the torn ones, the writes that completed
# while a flush was under way, and the device flushes a run costs, for the program as built, and
# the bad states for it weakened.
# Usage: bench/powercut.sh [path/to/korvanel], from a build of the ci preset (its sign-off line
# and the cached kernel).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build/ci
export KORVANEL=$(realpath "${1:-$build/korvanel}")
export KORVANEL_SIGN_OFF_FILE=$build/tests/sign_off.txt
export KORVANEL_POWERCUT_CACHE=$build/tests/powercut
export PYTHONPATH=$here/../tests/e2e
export PYTHONDONTWRITEBYTECODE=1
mkdir -p "$KORVANEL_POWERCUT_CACHE"
start=$(date +%s)
python3 "$here/../tests/powercut/powercut.py" --full
echo "full replay: $(($(date +%s) - start)) s on $(nproc) cores"
