#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The README's picture is what this build's bulletin looks like: three lines of the 80x25 font
# at 80 columns, and, for a build with the default board settings, docs/bulletin.png itself.
# Usage: picture_test.sh KORVANEL SOURCE_DIR DEFAULT_SETTINGS(ON|OFF)
set -euo pipefail
korvanel=$1 source_dir=$2 default_settings=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v ansilove >/dev/null || fail "ansilove is missing (Debian package ansilove)"

"$source_dir/scripts/readme-picture.sh" "$korvanel" "$scratch/bulletin.png"
size=$(file -b "$scratch/bulletin.png")
[[ $size == "PNG image data, 640 x 48,"* ]] || fail "not three lines at 80 columns: $size"
if [ "$default_settings" = ON ]; then
  cmp -s "$scratch/bulletin.png" "$source_dir/docs/bulletin.png" ||
    fail "docs/bulletin.png is out of date: cmake --build <build> --target bulletin_picture"
fi
echo "picture: all checks passed"
