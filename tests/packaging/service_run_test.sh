#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The service for real: systemd boots in a container (this machine's /usr with the installed
# package laid over it, a throw-away root), starts korvanel@srv-bbs-display.service once and
# exits with the run's status. As nobody, through a drop-in as the README shows, the sandbox must
# let the run write the bulletin, and a drop-in must run the README's branded copy; as root, with none, it must replace a bulletin in a directory
# of another user's and keep its owner and mode; a refused bulletin must fail the unit with the
# report in the journal.
# Usage: service_run_test.sh BUILD_DIR
set -euo pipefail
build=$1
skip() {  # in the words the test script lists skipped tests by
  echo "service_run ... skipped '$*'"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "booting systemd in a container needs root"
# systemd needs a control-group hierarchy, which a bare chroot or namespace may not have.
case $(stat -f -c %T /sys/fs/cgroup 2>/dev/null) in
  cgroup2fs | tmpfs) ;;
  *) skip "no control groups at /sys/fs/cgroup: systemd cannot run a container here" ;;
esac
command -v systemd-nspawn >/dev/null ||
  { echo "FAIL: systemd-nspawn is missing (Debian package systemd-container)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
units="$scratch/units"
mkdir -p "$units/korvanel@srv-bbs-display.service.d" "$scratch/board"
cp "$scratch"/root/usr/lib/systemd/system/korvanel@.* "$units/"
# The container's end with the run, and the drop-in the README shows.
dropins="$units/korvanel@srv-bbs-display.service.d"
printf '[Unit]\nSuccessAction=exit\nFailureAction=exit\n' >"$dropins/test.conf"
printf '[Service]\nUser=nobody\n' >"$dropins/user.conf"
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

# The README's branded copy outside the package's files, run through its drop-in.
mkdir -p "$scratch/root/usr/local/bin"
"$scratch/root/usr/bin/korvanel-brand" "Northern Lights" "(907) 555-0172" \
  -o "$scratch/root/usr/local/bin/korvanel" "$scratch/root/usr/bin/korvanel"
printf '[Service]\nExecStart=\nExecStart=/usr/local/bin/korvanel\n' >"$dropins/branded.conf"
status=$(boot)
[ "$status" -eq 0 ] || fail "the branded copy ended with status $status: $(tail -5 "$scratch/console")"
[ "$(tail -n 1 "$scratch/board/quotes.bbs")" = $' Northern Lights BBS (907) 555-0172\r' ] ||
  fail "the service did not run the branded copy: $(tail -n 1 "$scratch/board/quotes.bbs")"
rm "$dropins/branded.conf"

rm "$dropins/user.conf"
chmod 640 "$scratch/board/quotes.bbs"
before=$(stat -c %i "$scratch/board/quotes.bbs")
status=$(boot)
[ "$status" -eq 0 ] || fail "as root, the service ended with status $status: $(tail -5 "$scratch/console")"
[ "$(stat -c %i "$scratch/board/quotes.bbs")" != "$before" ] || fail "as root, nothing was replaced"
[ "$(stat -c %u:%g:%a "$scratch/board/quotes.bbs")" = 65534:65534:640 ] ||
  fail "as root, the bulletin became $(stat -c %u:%g:%a "$scratch/board/quotes.bbs")"
printf '[Service]\nUser=nobody\n' >"$dropins/user.conf"

chmod 444 "$scratch/board/quotes.bbs"
status=$(boot)
[ "$status" -eq 1 ] || fail "a refused bulletin: the service ended with status $status"
grep -aq 'Path/File access error in module KORVANEL at address 0C5A:0010' "$scratch/console" ||
  fail "the report did not reach the journal: $(tail -5 "$scratch/console")"
echo "service: ran for real as nobody and as root, and failed as it should on a read-only bulletin"
