#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The README's picture: the bulletin a build writes on 23 December, rendered by
# render-bulletin.sh. The build target bulletin_picture runs it for docs/bulletin.png.
# Usage: readme-picture.sh KORVANEL PNG
set -euo pipefail
korvanel=$(realpath "$1")
picture=$(realpath -m "$2")
command -v faketime >/dev/null || { echo "readme-picture.sh: faketime is missing" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && TZ=UTC faketime '2026-12-23 12:00:00' "$korvanel")
"$(dirname "$0")/render-bulletin.sh" "$scratch/quotes.bbs" "$picture"
