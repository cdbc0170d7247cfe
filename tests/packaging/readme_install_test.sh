#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The README's install lines as a sysop runs them, on a throw-away copy of this system (overlays
# on /usr, /var and /etc in a mount namespace of the test's own): apt installs this build's
# .deb under the name the README gives it, the README's branding line makes the copy it
# schedules, the package's own program is refused in place, and dpkg finds the package's files
# unchanged. The README names the packages this version makes.
# Usage: readme_install_test.sh BUILD_DIR
set -euo pipefail
build=$1
skip() {  # in the words the test script lists skipped tests by
  echo "readme_install ... skipped '$*'"
  exit 77
}
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "installing a package, even in a namespace of its own, needs root"
command -v apt-get >/dev/null || skip "no apt here"
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:[A-Z]*=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
readme="$source_dir/README.md"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for name in "korvanel_${version}_amd64.deb" "korvanel_${version}_arm64.deb" \
  "korvanel_${version}_armhf.deb" "korvanel-${version}-win64.zip" "KORV${version//./}.ZIP"; do
  grep -qF "$name" "$readme" || fail "the README does not name $name, which this version makes"
done

cpack --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null 2>&1
deb=$(cd "$scratch" && ls korvanel_*.deb)
install_line=$(sed -n 's/^    sudo \(apt install \.\/korvanel_.*\.deb\)$/\1/p' "$readme" | grep -F "$deb") ||
  fail "the README shows no install line for $deb"
brand_line=$(sed -n 's/^    sudo \(korvanel-brand .* -o \/usr\/local\/bin\/korvanel .*\)$/\1/p' "$readme")
[ -n "$brand_line" ] || fail "the README shows no branding line with -o /usr/local/bin/korvanel"

# The lines as written, in the folder that holds the .deb, as root, then what they left.
cat >"$scratch/sysop.sh" <<EOF
set -u
for d in usr var etc; do
  mkdir -p "$scratch/\$d/up" "$scratch/\$d/work"
  mount -t overlay overlay -o "lowerdir=/\$d,upperdir=$scratch/\$d/up,workdir=$scratch/\$d/work" "/\$d" ||
    exit 77
done
cd "$scratch"
DEBIAN_FRONTEND=noninteractive $install_line -y -qq >install.log 2>&1 || { cat install.log; exit 1; }
$brand_line || exit 1
korvanel-brand "Northern Lights" "(907) 555-0172" 2>in-place.txt
echo "in place: status \$? \$(cat in-place.txt)"
echo "copy: \$(korvanel-brand --show /usr/local/bin/korvanel)"
echo "verify: \$(dpkg -V korvanel; echo " status \$?")"
EOF
host_copy=$([ -e /usr/local/bin/korvanel ] && echo there || echo none)
# A chroot's root is no mount point, so no mount namespace can be made private there.
refusal=$(unshare --mount --propagation private true 2>&1) ||
  skip "no private mount namespace here: $refusal"
# The overlays show this system's /var as it is, changing under them: while an apt or dpkg run of
# its own is under way, apt in the copy finds dpkg "interrupted". So the copy is taken and used
# under dpkg's lock, waited for; the copy's apt takes its own, on its own copy of the file.
status=0
report=$(python3 "$(dirname "$0")/dpkg_locked.py" 150 \
  unshare --mount --propagation private sh "$scratch/sysop.sh") || status=$?
[ "$status" -ne 75 ] || skip "$report"
[ "$status" -ne 77 ] || skip "overlayfs cannot be mounted here"
[ "$status" -eq 0 ] || fail "the README's lines failed (status $status): $report"
grep -qx 'copy: Northern Lights BBS (907) 555-0172' <<<"$report" ||
  fail "the branded copy is not the README's: $report"
grep -q "^in place: status 1 .*-o /usr/local/bin/korvanel" <<<"$report" ||
  fail "the package's own program was not refused in place: $report"
grep -qx 'verify:  status 0' <<<"$report" || fail "dpkg finds the package's files changed: $report"
[ "$(test -e /usr/local/bin/korvanel && echo there || echo none)" = "$host_copy" ] ||
  fail "the install reached this system's own /usr/local/bin"
echo "readme_install: the README's lines installed, branded and scheduled copy as written"
