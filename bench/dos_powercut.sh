#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The DOS power-cut test's fuller run: a cut after each write DOSBox makes while KORVANEL.COM
# replaces a bulletin (FAT12 and FAT16, DOS 5.0 and 2.10), the next night's run from each cut
# state recorded and cut after each of its writes in turn too, and the night after judged.
# Prints both tables (states, torn, bad, missing, next nights bad) for the program as built and
# for KVWEAK.COM, then every bad state of the program as built.
# Usage: bench/dos_powercut.sh [KORVANEL.COM [KVWEAK.COM]], from builds of the ci and dos presets.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build
export KORVANEL=$build/ci/korvanel
export KORVANEL_SIGN_OFF_FILE=$build/ci/tests/sign_off.txt
export KORVANEL_DOS_DIR=$build/dos
export PYTHONPATH=$here/../tests/e2e:$here/../tests/dos
export PYTHONDONTWRITEBYTECODE=1
start=$(date +%s)
python3 "$here/../tests/dos/dos_powercut.py" --twice "$@"
echo "DOS power cuts: $(($(date +%s) - start)) s on $(nproc) cores"
