#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The .deb's removal for real: systemd boots in a container (this machine's root, with /usr, /etc
# and /var written to throw-away layers), dpkg installs the package, a sysop enables two boards'
# timers and one board's run fails; then `dpkg --remove`, and after another install
# `dpkg --purge`, must leave no korvanel@ unit loaded, none failed, no timer listed and no link
# dangling in timers.target.wants, even after a daemon-reload; the sysop's drop-in and branded
# copy stay. An upgrade in between keeps the timers and says to brand again.
# Usage: deb_remove_test.sh BUILD_DIR
set -euo pipefail
build=$1
source "$(dirname "$0")/booted_container.sh"
need_booted_container deb_remove
skip() {  # in the words the test script lists skipped tests by
  echo "deb_remove ... skipped '$*'"
  exit 77
}
[ -f /var/lib/dpkg/status ] || skip "no dpkg database on this machine to install the .deb into"
! dpkg-query -W korvanel >/dev/null 2>&1 ||
  skip "korvanel is installed on this machine: the container would start with it"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$scratch/results" "$scratch/upper/usr" "$scratch/upper/etc" "$scratch/upper/var"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/deb" >/dev/null
cp "$scratch"/deb/korvanel_*.deb "$scratch/results/korvanel.deb"

cat >"$scratch/results/sysop.sh" <<'EOF'
#!/bin/bash
# Inside the container: what a sysop does, and what each step must leave. Each finding is one
# line in /results/findings; the host reads them.
set -u
exec 2>>/results/log
found() { echo "$*" >>/results/findings; }
boards=(srv-bbs-display srv-bbs-other)
# A Debian machine has no policy-rc.d forbidding services; this image's would stop nothing.
rm -f /usr/sbin/policy-rc.d
install_and_enable() {
  dpkg -i /results/korvanel.deb >>/results/log 2>&1 || found "dpkg -i failed"
  korvanel-brand "Northern Lights" "(907) 555-0172" -o /usr/local/bin/korvanel /usr/bin/korvanel
  mkdir -p /etc/systemd/system/korvanel@.service.d
  printf '[Service]\nExecStart=\nExecStart=/usr/local/bin/korvanel\n' \
    >/etc/systemd/system/korvanel@.service.d/override.conf
  systemctl daemon-reload
  for board in "${boards[@]}"; do
    mkdir -p "/${board//-//}"
    systemctl enable --now "korvanel@$board.timer" 2>>/results/log
  done
  # The second board's bulletin is read-only: its run fails, as a unit.
  touch /srv/bbs/other/quotes.bbs
  chmod 444 /srv/bbs/other/quotes.bbs
  systemctl start korvanel@srv-bbs-other.service 2>/dev/null
  [ "$(systemctl list-timers --no-legend 'korvanel@*' | wc -l)" -eq 2 ] ||
    found "before $1: the two timers are not listed"
  systemctl --failed --no-legend | grep -q 'korvanel@srv-bbs-other.service' ||
    found "before $1: the failed run is not listed as failed"
}
left_behind() {  # STEP: what may not be left after it
  local units
  units=$(systemctl list-units --all --no-legend --plain 'korvanel@*')
  [ -z "$units" ] || found "after $1, still loaded: $units"
  units=$(systemctl --failed --no-legend --plain)
  ! grep -q korvanel <<<"$units" || found "after $1, failed: $units"
  [ -z "$(systemctl list-timers --all --no-legend 'korvanel@*')" ] ||
    found "after $1, timers listed: $(systemctl list-timers --all --no-legend 'korvanel@*')"
  local link
  for link in /etc/systemd/system/*.wants/* /etc/systemd/system/*.requires/*; do
    [ ! -L "$link" ] || [ -e "$link" ] || found "after $1, a link dangles: $link"
  done
  [ -f /etc/systemd/system/korvanel@.service.d/override.conf ] ||
    found "after $1, the sysop's drop-in is gone"
  [ -x /usr/local/bin/korvanel ] || found "after $1, the branded copy is gone"
}

install_and_enable remove
dpkg --remove korvanel >>/results/log 2>&1 || found "dpkg --remove failed"
left_behind "dpkg --remove"
systemctl daemon-reload
left_behind "dpkg --remove and a daemon-reload"

install_and_enable upgrade
dpkg -i /results/korvanel.deb >/results/upgrade 2>&1 || found "the upgrade failed"
grep -q 'brand it again' /results/upgrade || found "the upgrade did not say to brand again"
[ "$(systemctl list-timers --no-legend 'korvanel@*' | wc -l)" -eq 2 ] ||
  found "after the upgrade: the two timers are not listed"
dpkg --purge korvanel >>/results/log 2>&1 || found "dpkg --purge failed"
left_behind "dpkg --purge"
systemctl daemon-reload
left_behind "dpkg --purge and a daemon-reload"
echo done >>/results/findings
EOF
chmod 755 "$scratch/results/sysop.sh"
printf '[Unit]\nSuccessAction=exit\nFailureAction=exit\n[Service]\nType=oneshot\nExecStart=%s\n' \
  /results/sysop.sh >"$scratch/sysop.service"

status=0
timeout -s KILL 180 systemd-nspawn --quiet --directory=/ --volatile=yes --register=no \
  --keep-unit --overlay="/usr:$scratch/upper/usr:/usr" --overlay="/etc:$scratch/upper/etc:/etc" \
  --overlay="/var:$scratch/upper/var:/var" --bind="$scratch/results:/results" \
  --bind-ro="$scratch/sysop.service:/etc/systemd/system/korvanel-sysop.service" \
  --boot -- systemd.firstboot=off systemd.unit=korvanel-sysop.service \
  </dev/null >"$scratch/console" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the container ended with status $status: $(tail -5 "$scratch/console")"
findings=$(cat "$scratch/results/findings" 2>/dev/null) || true
[ "$(tail -n 1 <<<"$findings")" = done ] ||
  fail "the sysop's steps did not finish: $(tail -5 "$scratch/results/log" 2>/dev/null)"
[ "$findings" = done ] || fail "$(sed '$d' <<<"$findings")"
echo "deb_remove: remove and purge stopped and disabled both boards' timers, and nothing failed"
