#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Builds korvanel with the board's name and number (installing the compiler and CMake when they
# are missing), installs it in /usr/local, and runs it once in the current directory, the board's
# display directory, as the directory's owner: the board's bulletin is then the board user's,
# which its nightly run can replace, and signs off as the board, never as the build's own.
# Usage: build-and-run.sh NAME NUMBER   (NAME without " BBS", NUMBER as (ddd) ddd-dddd)
set -euo pipefail
usage() {
  echo "Usage: build-and-run.sh NAME NUMBER, in the board's display directory, such as"
  echo "  cd /srv/bbs/display && ~/korvanel/scripts/build-and-run.sh \"Northern Lights\" \"(907) 555-0172\""
}
case "${1:-}" in
  --help | -h) usage; exit 0 ;;
esac
if [ $# -ne 2 ]; then
  usage >&2
  exit 2
fi
name=$1 number=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build="$source_dir/build/default"
program=/usr/local/bin/korvanel

"$source_dir/scripts/install-packages.sh" cmake g++ make
(cd "$source_dir" && cmake --preset default -DKORVANEL_BOARD_NAME="$name" \
  -DKORVANEL_BOARD_PHONE="$number" >/dev/null && cmake --build --preset default -j "$(nproc)")

# As root directly, otherwise through sudo; with neither, the one command for root to run.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "build-and-run: to install it, as root, run: cmake --install $build --prefix /usr/local" >&2
    exit 1
  }
  as_root=(sudo)
fi
"${as_root[@]}" cmake --install "$build" --prefix /usr/local --strip >/dev/null

# The run as the directory's owner, so that the bulletin it makes is the board user's; a
# directory of root's is no board user's, and the run is whoever started the script.
owner=$(stat -c %U .)
as_owner=()
if [ "$owner" = root ]; then
  owner=$(id -un)
elif [ "$owner" != "$(id -un)" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    as_owner=(runuser -u "$owner" --)
  else
    as_owner=(sudo -u "$owner")
  fi
fi
status=0
"${as_owner[@]}" "$program" || status=$?
if [ "$status" -eq 0 ]; then
  echo "build-and-run: $program, built for $name BBS $number, replaced quotes.bbs in $PWD as $owner"
fi
exit "$status"
