#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The README's picture: the bulletin a build writes on 23 December, rendered by
# render-bulletin.sh. The build target bulletin_picture runs it for docs/bulletin.png.
# Usage: readme-picture.sh KORVANEL PNG
set -euo pipefail
korvanel=$(realpath "$1")
picture=$(realpath -m "$2")
# The library itself, not the faketime command: the command's semaphore is named by its process
# ID, and one left by a killed run fails the next command that gets the same ID.
libfaketime=/usr/lib/$(gcc -print-multiarch 2>/dev/null)/faketime/libfaketime.so.1
[ -e "$libfaketime" ] || { echo "readme-picture.sh: libfaketime is missing (Debian package faketime)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && TZ=UTC LD_PRELOAD=$libfaketime FAKETIME='@2026-12-23 12:00:00' "$korvanel")
"$(dirname "$0")/render-bulletin.sh" "$scratch/quotes.bbs" "$picture"
