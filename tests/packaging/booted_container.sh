# SPDX-License-Identifier: ISC
# Sourced by the tests that boot systemd in a container: skips the test (exit 77, in the words
# the test script lists skipped tests by) where no container can boot here.
# Usage: need_booted_container TEST_NAME
need_booted_container() {
  local reason=""
  if [ "$(id -u)" -ne 0 ]; then
    reason="booting systemd in a container needs root"
  else
    # systemd needs a control-group hierarchy, which a bare chroot or namespace may not have.
    case $(stat -f -c %T /sys/fs/cgroup 2>/dev/null) in
      cgroup2fs | tmpfs) ;;
      *) reason="no control groups at /sys/fs/cgroup: systemd cannot run a container here" ;;
    esac
  fi
  if [ -n "$reason" ]; then
    echo "$1 ... skipped '$reason'"
    exit 77
  fi
  command -v systemd-nspawn >/dev/null ||
    { echo "FAIL: systemd-nspawn is missing (Debian package systemd-container)" >&2; exit 1; }
}
