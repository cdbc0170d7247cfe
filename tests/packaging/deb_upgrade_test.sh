#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The upgrade a sysop makes, from the .deb of the last release to this build's: systemd boots in
# a container (this machine's root, with /usr, /etc and /var written to throw-away layers), dpkg
# installs the release's package, built from the commit that made it (once, kept in the build
# folder), and the sysop brands a copy, writes the drop-in and enables a board's timer as that
# release's README said. After the upgrade the timer must still be enabled and waiting, and the
# upgrade must say to brand the copy again; once the drop-in names no user, an upgrade must say
# that the board no longer runs.
# Usage: deb_upgrade_test.sh BUILD_DIR
set -euo pipefail
build=$1
release=1.0.0 commit=f80250d4e91e87c05fbe233c8fd05862c8cdb588  # its CHANGELOG entry's last change
source "$(dirname "$0")/booted_container.sh"
need_booted_container deb_upgrade
skip() {  # in the words the test script lists skipped tests by
  echo "deb_upgrade ... skipped '$*'"
  exit 77
}
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f /var/lib/dpkg/status ] || skip "no dpkg database on this machine to install the .deb into"
! dpkg-query -W korvanel >/dev/null 2>&1 ||
  skip "korvanel is installed on this machine: the container would start with it"
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:[A-Z]*=//p' "$build/CMakeCache.txt")
git -c safe.directory="*" -C "$source_dir" cat-file -e "$commit^{commit}" 2>/dev/null ||
  skip "the source has no history with $release's commit (a clone of the repository has)"

# The release's package, built once from its own tree.
old="$build/release-$release"
if ! ls "$old"/korvanel_"$release"_*.deb >/dev/null 2>&1; then
  rm -rf "$old"
  mkdir -p "$old/source"
  git -c safe.directory="*" -C "$source_dir" archive "$commit" | tar -x -C "$old/source"
  cmake --preset default -S "$old/source" -B "$old/build" >/dev/null
  cmake --build "$old/build" -j "$(nproc)" >/dev/null
  cpack --config "$old/build/CPackConfig.cmake" -B "$old/build/deb" >/dev/null
  cp "$old"/build/deb/korvanel_"$release"_*.deb "$old/"
  rm -rf "$old/source" "$old/build"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/results"
cp "$old"/korvanel_"$release"_*.deb "$scratch/results/old.deb"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/deb" >/dev/null
cp "$scratch"/deb/korvanel_*.deb "$scratch/results/new.deb"

cat >"$scratch/sysop.sh" <<'SYSOP'
#!/bin/bash
# Inside the container: the release's install, this build's upgrade, and what each leaves. Each
# finding is one line in /results/findings; the host reads them.
set -u
exec 2>>/results/log
found() { echo "$*" >>/results/findings; }
rm -f /usr/sbin/policy-rc.d  # a Debian machine has none forbidding services
timer=korvanel@srv-bbs-display.timer
dropin=/etc/systemd/system/korvanel@.service.d/board.conf

dpkg -i /results/old.deb >>/results/log 2>&1 || found "the release's package did not install"
korvanel-brand "Northern Lights" "(907) 555-0172" -o /usr/local/bin/korvanel /usr/bin/korvanel
mkdir -p "${dropin%/*}"
printf '[Service]\nUser=nobody\nGroup=nogroup\nExecStart=\nExecStart=/usr/local/bin/korvanel\n' \
  >"$dropin"
install -d -o nobody -g nogroup /srv/bbs/display
systemctl enable --now "$timer" 2>>/results/log

dpkg -i /results/new.deb >/results/upgrade 2>&1 || found "the upgrade failed: $(cat /results/upgrade)"
[ "$(systemctl is-enabled "$timer")" = enabled ] || found "after the upgrade, $timer is not enabled"
[ "$(systemctl is-active "$timer")" = active ] || found "after the upgrade, $timer is not running"
grep -q "/usr/local/bin/korvanel is still the program of 1.0.0: brand it again" /results/upgrade ||
  found "the upgrade did not say to brand again: $(cat /results/upgrade)"
! grep -q "names no User=" /results/upgrade || found "the upgrade took the drop-in's User= for none"
systemctl start "${timer%.timer}.service" || found "after the upgrade, the board's run failed"
[ "$(stat -c %U /srv/bbs/display/quotes.bbs 2>/dev/null)" = nobody ] ||
  found "after the upgrade, the run left no bulletin of the board user's"

# A drop-in that names no user: the service would run as root, which it now refuses.
sed -i '/^User=/d; /^Group=/d' "$dropin"
dpkg -i /results/new.deb >/results/upgrade 2>&1 || found "the second upgrade failed"
grep -q "korvanel@srv-bbs-display.service names no User= in a drop-in, and will not run as root" \
  /results/upgrade || found "the upgrade did not name the board with no User=: $(cat /results/upgrade)"
echo done >>/results/findings
SYSOP

sysop_finds_nothing "$scratch" "$scratch/sysop.sh"
echo "deb_upgrade: from $release's package, the board's timer stayed enabled and the upgrade" \
  "said to brand again"
