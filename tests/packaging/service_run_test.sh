#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The service for real: systemd boots in a container (this machine's /usr with the installed
# package laid over it, a throw-away root), starts korvanel@srv-bbs-display.service once, as
# nobody through a drop-in as the README shows, and exits with the run's status. The sandbox must
# let the run write the bulletin, and a refused bulletin must fail the unit with the report in
# the journal.
# Usage: service_run_test.sh BUILD_DIR
set -euo pipefail
build=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: booting systemd in a container needs root"
  exit 77
fi
command -v systemd-nspawn >/dev/null ||
  { echo "FAIL: systemd-nspawn is missing (Debian package systemd-container)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
units="$scratch/units"
mkdir -p "$units/korvanel@srv-bbs-display.service.d" "$scratch/board"
cp "$scratch"/root/usr/lib/systemd/system/korvanel@.* "$units/"
# The drop-in the README shows, and the container's end with the run.
printf '[Unit]\nSuccessAction=exit\nFailureAction=exit\n\n[Service]\nUser=nobody\n' \
  >"$units/korvanel@srv-bbs-display.service.d/test.conf"
chown 65534:65534 "$scratch/board"

boot() {  # the container's exit status; its console in $scratch/console
  local status=0
  timeout -s KILL 90 systemd-nspawn --quiet --directory=/ --volatile=yes --register=no \
    --keep-unit --overlay-ro="/usr:$scratch/root/usr:/usr" --bind-ro="$units:/etc/systemd/system" \
    --bind="$scratch/board:/srv/bbs/display" --boot -- systemd.firstboot=off \
    systemd.journald.forward_to_console=1 systemd.unit=korvanel@srv-bbs-display.service \
    </dev/null >"$scratch/console" 2>&1 || status=$?
  echo "$status"
}

status=$(boot)
[ "$status" -eq 0 ] || fail "the service ended with status $status: $(tail -5 "$scratch/console")"
[ "$(wc -l <"$scratch/board/quotes.bbs")" -eq 3 ] || fail "the service wrote no bulletin"
[ "$(stat -c %u "$scratch/board/quotes.bbs")" -eq 65534 ] || fail "the bulletin is not nobody's"

chmod 444 "$scratch/board/quotes.bbs"
status=$(boot)
[ "$status" -eq 1 ] || fail "a refused bulletin: the service ended with status $status"
grep -aq 'Path/File access error in module KORVANEL at address 0C5A:0010' "$scratch/console" ||
  fail "the report did not reach the journal: $(tail -5 "$scratch/console")"
echo "service: ran once for real, and failed as it should on a read-only bulletin"
