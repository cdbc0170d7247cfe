#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The .deb's removal for real, as Debian removes a package: systemd boots in a container (this
# machine's root, with /usr, /etc and /var written to throw-away layers), dpkg installs the
# package, a sysop enables two boards' timers and one board's run fails. Each maintainer script
# is held to the state it leaves: after the prerm, nothing of the package runs (a wrapper of the
# postrm looks, before the package's own postrm runs); after `dpkg --remove`, nothing is loaded
# but not found, nothing failed, and the timers are still enabled, so that installing the package
# again starts them; after `dpkg --purge`, no unit, link or timer stamp is left. Each holds after
# a daemon-reload too. The sysop's drop-in and branded copy stay. The same release installed
# again keeps the timers, and does not say to brand again (deb_upgrade_test.sh has the upgrade).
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

mkdir -p "$scratch/results"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/deb" >/dev/null
cp "$scratch"/deb/korvanel_*.deb "$scratch/results/korvanel.deb"

cat >"$scratch/sysop.sh" <<'SYSOP'
#!/bin/bash
# Inside the container: what a sysop does, and what each step must leave. Each finding is one
# line in /results/findings; the host reads them.
set -u
exec 2>>/results/log
found() { echo "$*" >>/results/findings; }
boards=(srv-bbs-display srv-bbs-other)
# A Debian machine has no policy-rc.d forbidding services; this image's would stop nothing.
rm -f /usr/sbin/policy-rc.d
install_package() {  # STEP
  dpkg -i /results/korvanel.deb >/results/install 2>&1 || found "$1: dpkg -i failed"
  cat /results/install >>/results/log
  # dpkg runs the postrm once the prerm has run and the files are gone: what systemd then runs
  # is what the prerm left running. This postrm notes it, then runs the package's own.
  local postrm=/var/lib/dpkg/info/korvanel.postrm
  mv "$postrm" "$postrm.package"
  cat >"$postrm" <<'POSTRM'
#!/bin/sh
[ "$1" = remove ] || [ "$1" = purge ] || exec "$0.package" "$@"
for unit in $(systemctl list-units --all --no-legend --plain 'korvanel@*' | cut -d' ' -f1); do
  state=$(systemctl is-active "$unit")
  case $state in
    inactive | failed) ;;
    *) echo "after the prerm ($1): $unit is $state" >>/results/findings ;;
  esac
done
exec "$0.package" "$@"
POSTRM
  chmod 755 "$postrm"
}
timers_run() {  # STEP: both boards' timers enabled and waiting
  local board
  for board in "${boards[@]}"; do
    [ "$(systemctl is-enabled "korvanel@$board.timer")" = enabled ] ||
      found "$1: korvanel@$board.timer is not enabled"
    [ "$(systemctl is-active "korvanel@$board.timer")" = active ] ||
      found "$1: korvanel@$board.timer is not running"
  done
}
install_and_enable() {
  install_package "the first install"
  korvanel-brand "Northern Lights" "(907) 555-0172" -o /usr/local/bin/korvanel /usr/bin/korvanel
  mkdir -p /etc/systemd/system/korvanel@.service.d
  printf '[Service]\nUser=nobody\nGroup=nogroup\nExecStart=\nExecStart=/usr/local/bin/korvanel\n' \
    >/etc/systemd/system/korvanel@.service.d/board.conf
  systemctl daemon-reload
  for board in "${boards[@]}"; do
    install -d -o nobody -g nogroup "/${board//-//}"
    systemctl enable --now "korvanel@$board.timer" 2>>/results/log
  done
  timers_run "after enable --now"
}
fail_a_run() {  # STEP: the second board's bulletin is read-only, and its run fails, as a unit
  install -o nobody -g nogroup -m 444 /dev/null /srv/bbs/other/quotes.bbs
  systemctl start korvanel@srv-bbs-other.service 2>/dev/null
  systemctl --failed --no-legend | grep -q 'korvanel@srv-bbs-other.service' ||
    found "before $1: the failed run is not listed as failed"
}
none_runs() {  # STEP: no unit of the package runs or failed, and no timer is scheduled
  local units
  units=$(systemctl list-units --all --no-legend --plain 'korvanel@*' | awk '$3 != "inactive"')
  [ -z "$units" ] || found "after $1, still running or failed: $units"
  units=$(systemctl --failed --no-legend --plain)
  ! grep -q korvanel <<<"$units" || found "after $1, failed: $units"
  [ -z "$(systemctl list-timers --no-legend 'korvanel@*')" ] ||
    found "after $1, timers listed: $(systemctl list-timers --no-legend 'korvanel@*')"
  [ -f /etc/systemd/system/korvanel@.service.d/board.conf ] ||
    found "after $1, the sysop's drop-in is gone"
  [ -x /usr/local/bin/korvanel ] || found "after $1, the branded copy is gone"
}
still_enabled() {  # STEP: the links that enabled both timers are kept
  local board
  for board in "${boards[@]}"; do
    [ -L "/etc/systemd/system/timers.target.wants/korvanel@$board.timer" ] ||
      found "after $1, korvanel@$board.timer is no longer enabled"
  done
}
forgotten() {  # STEP: nothing of the package is loaded, linked or stamped
  local units link
  units=$(systemctl list-units --all --no-legend --plain 'korvanel@*')
  [ -z "$units" ] || found "after $1, still loaded: $units"
  [ -z "$(systemctl list-timers --all --no-legend 'korvanel@*')" ] ||
    found "after $1, timers listed: $(systemctl list-timers --all --no-legend 'korvanel@*')"
  for link in /etc/systemd/system/*.wants/* /etc/systemd/system/*.requires/*; do
    [ ! -L "$link" ] || [ -e "$link" ] || found "after $1, a link dangles: $link"
  done
  ! ls /var/lib/systemd/timers/stamp-korvanel@* >/dev/null 2>&1 ||
    found "after $1, timer stamps are left: $(ls /var/lib/systemd/timers/stamp-korvanel@*)"
}

install_and_enable
fail_a_run "dpkg --remove"
dpkg --remove korvanel >>/results/log 2>&1 || found "dpkg --remove failed"
none_runs "dpkg --remove"
still_enabled "dpkg --remove"
systemctl daemon-reload
none_runs "dpkg --remove and a daemon-reload"
still_enabled "dpkg --remove and a daemon-reload"

install_package "the install after the removal"
timers_run "the install after the removal"
install_package "the same release again"
! grep -q 'brand it again' /results/install ||
  found "the same release installed again said to brand again, as if the copy were older"
timers_run "the same release again"

fail_a_run "dpkg --purge"
dpkg --purge korvanel >>/results/log 2>&1 || found "dpkg --purge failed"
none_runs "dpkg --purge"
forgotten "dpkg --purge"
systemctl daemon-reload
none_runs "dpkg --purge and a daemon-reload"
forgotten "dpkg --purge and a daemon-reload"
echo done >>/results/findings
SYSOP

sysop_finds_nothing "$scratch" "$scratch/sysop.sh"
echo "deb_remove: each maintainer script left the state it should: stopped on removal, started" \
  "again on the install after it, and forgotten on purge"
