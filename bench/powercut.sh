#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The whole power-cut replay, of which the test suite runs a sample: eight dated runs on each file
# system, and every subset of the writes between two flushes (4096 sets where there are more).
# Prints crash states and bad states per file system, for the program as built and weakened.
# Usage: bench/powercut.sh [path/to/korvanel], from a build of the ci preset (its sign-off line
# and the cached kernel).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build/ci
export KORVANEL=$(realpath "${1:-$build/korvanel}")
export KORVANEL_SIGN_OFF_FILE=$build/tests/sign_off.txt
export KORVANEL_POWERCUT_CACHE=$build/tests/powercut
export PYTHONDONTWRITEBYTECODE=1
mkdir -p "$KORVANEL_POWERCUT_CACHE"
start=$(date +%s)
python3 "$here/../tests/powercut/powercut.py" --full
echo "full replay: $(($(date +%s) - start)) s on $(nproc) cores"
