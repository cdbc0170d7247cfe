#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Builds korvanel (installing the compiler and CMake when they are missing) and runs it once in
# the current directory, which then holds a fresh quotes.bbs.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
"$source_dir/scripts/install-packages.sh" cmake g++ make
(cd "$source_dir" && cmake --preset default >/dev/null && cmake --build --preset default)
exec "$source_dir/build/default/korvanel"
