#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Installs those of the named Debian packages that are missing, through apt-get: directly as root,
# through sudo where there is one, and otherwise stops with the one command for root to run.
# Usage: install-packages.sh PACKAGE...
set -euo pipefail
missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
    missing+=("$package")
done
((${#missing[@]})) || exit 0

command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
need_root() {
  echo "Missing Debian packages; as root, run: $command" >&2
  exit 1
}
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  need_root
fi

apt_install() {
  # Nothing may wait for an answer: there may be no terminal (tzdata's questions, for one).
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends "${missing[@]}" </dev/null
}
echo "Installing: ${missing[*]}"
if ((${#as_root[@]})); then
  apt_install || need_root  # sudo refused, or asked for a password nobody could type
else
  apt_install
fi
