#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The systemd units as the .deb installs them: systemd-analyze finds nothing wrong with them for
# the README's display directory, the service names the installed program, and its sandbox rates
# as safe (an exposure of 2.0 or less).
# Usage: units_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in systemd-analyze systemd-escape; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian package systemd)"
done

root="$scratch/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
units="$root/usr/lib/systemd/system"
for unit in korvanel@.service korvanel@.timer; do
  [ -f "$units/$unit" ] || fail "$unit is not installed"
done
grep -qx 'ExecStart=/usr/bin/korvanel' "$units/korvanel@.service" ||
  fail "the service does not start the installed /usr/bin/korvanel"
# systemd's own targets, which every unit is ordered after, beside the package's.
cp /usr/lib/systemd/system/*.target /usr/lib/systemd/system/*.slice "$units/"
# The shell the service's check of its user runs in, which every Debian root has.
mkdir -p "$root/bin"
cp /bin/sh "$root/bin/sh"

instance=$(systemd-escape --path /srv/bbs/display)
found=$(MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" \
  "korvanel@$instance.service" "korvanel@$instance.timer" 2>&1) || fail "systemd-analyze verify: $found"
[ -z "$found" ] || fail "systemd-analyze verify: $found"

rating=$(systemd-analyze security --offline=yes --root="$root" "korvanel@$instance.service" 2>&1)
exposure=$(sed -n 's/^→ Overall exposure level for .*: \([0-9.]*\) .*/\1/p' <<<"$rating")
[ -n "$exposure" ] || fail "no exposure level in: $rating"
echo "exposure of korvanel@$instance.service: $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure $exposure is above 2.0: $rating"
echo "units: all checks passed"
