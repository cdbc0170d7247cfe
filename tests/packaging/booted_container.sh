# SPDX-License-Identifier: ISC
# Sourced by the tests that boot systemd in a container. need_booted_container skips the test
# (exit 77, in the words the test script lists skipped tests by) where no container can boot here;
# boot_sysop and sysop_finds_nothing run a sysop's steps there.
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

# Boots this machine's root in a container, with /usr, /etc and /var written to throw-away layers
# under SCRATCH, and runs SCRIPT there once the system is up, as a service, with SCRATCH/results
# as /results; the container ends with it. Its console goes to SCRATCH/console.
# Usage: boot_sysop SCRATCH SCRIPT (the container's exit status)
boot_sysop() {
  local scratch=$1 status=0
  mkdir -p "$scratch/results" "$scratch/upper/usr" "$scratch/upper/etc" "$scratch/upper/var"
  install -m 755 "$2" "$scratch/results/sysop.sh"
  printf '[Unit]\nSuccessAction=exit\nFailureAction=exit\n[Service]\nType=oneshot\nExecStart=%s\n' \
    /results/sysop.sh >"$scratch/sysop.service"
  # A name of its own: a container of / is named after the host, and containers of one name
  # share /run/systemd/nspawn/propagate/NAME, which the first to end takes away from the rest.
  timeout -s KILL 180 systemd-nspawn --quiet --directory=/ --volatile=yes --register=no \
    --machine="korvanel-$BASHPID-$RANDOM" \
    --keep-unit --overlay="/usr:$scratch/upper/usr:/usr" --overlay="/etc:$scratch/upper/etc:/etc" \
    --overlay="/var:$scratch/upper/var:/var" --bind="$scratch/results:/results" \
    --bind-ro="$scratch/sysop.service:/etc/systemd/system/korvanel-sysop.service" \
    --boot -- systemd.firstboot=off systemd.unit=korvanel-sysop.service \
    </dev/null >"$scratch/console" 2>&1 || status=$?
  return "$status"
}

# Boots as boot_sysop does, and fails the test unless SCRIPT finished with nothing found: it
# writes each finding as a line of /results/findings, and "done" last.
# Usage: sysop_finds_nothing SCRATCH SCRIPT
sysop_finds_nothing() {
  local scratch=$1 status=0 findings
  boot_sysop "$scratch" "$2" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: the container ended with status $status: $(tail -5 "$scratch/console")" >&2
    exit 1
  fi
  findings=$(cat "$scratch/results/findings" 2>/dev/null) || true
  if [ "$(tail -n 1 <<<"$findings")" != "done" ]; then
    echo "FAIL: the sysop's steps did not finish: $(tail -5 "$scratch/results/log" 2>/dev/null)" >&2
    exit 1
  fi
  if [ "$findings" != "done" ]; then
    echo "FAIL: $(sed '$d' <<<"$findings")" >&2
    exit 1
  fi
}
