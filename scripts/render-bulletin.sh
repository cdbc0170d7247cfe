#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Renders a bulletin as a caller's terminal shows it, in the IBM PC's 80x25 font at 80 columns,
# to a PNG (Debian package ansilove).
# Usage: render-bulletin.sh [BULLETIN [PNG]]   (defaults: quotes.bbs, quotes.png)
set -euo pipefail
bulletin=${1:-quotes.bbs}
picture=${2:-${bulletin%.*}.png}
if ! command -v ansilove >/dev/null; then
  echo "render-bulletin.sh: ansilove is missing; as root: apt-get install ansilove" >&2
  exit 1
fi
ansilove -q -t ans -f 80x25 -c 80 -o "$picture" "$bulletin"
