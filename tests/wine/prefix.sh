#!/bin/sh
# SPDX-License-Identifier: ISC
# A suite's Wine prefix, made ready before its first test and its server ended after its last.
# Wine's first start in a prefix builds it, and its first program starts Wine's own services: on
# a loaded machine faults of theirs were seen on a test's standard error, and first programs of
# tests run at once hung. So both are done here, once, on the real clock and on no test's pipes,
# and the server kept until the end. The prefix is then kept as it is (under a set clock Wine
# would take it for out of date and rebuild it). A step that fails is named, with what Wine
# said, its error channel on. Usage: prefix.sh ready|end PREFIX
set -eu
export WINEPREFIX="$2" WINEDEBUG=-all,err+all
server=/usr/lib/wine/wineserver64
said=$(mktemp)
trap 'rm -f "$said"' EXIT
step() {  # COMMAND...: run, on no pipe a long-lived service could keep open; said should it fail
  status=0
  "$@" </dev/null >"$said" 2>&1 || status=$?
  [ "$status" -eq 0 ] && return 0
  echo "prefix.sh: $* failed (status $status) for the prefix $WINEPREFIX:" >&2
  cat "$said" >&2
  exit 1
}
case $1 in
ready)
  if [ ! -x /usr/lib/wine/wine64 ]; then
    echo "/usr/lib/wine/wine64 is missing: install the Debian package wine64" >&2
    exit 1
  fi
  # A server left running in the prefix (a run cut short before its end, or tests run
  # outside CTest, which leave theirs persistent) would hold the wait below for ever.
  "$server" -k 2>/dev/null || true
  step /usr/lib/wine/wine64 wineboot -i
  step "$server" -w
  echo disable >"$WINEPREFIX/.update-timestamp"
  # The server's own words (a client it ends, say) go to a file beside the prefix, which a test
  # that fails as Wine's quotes.
  : >"$WINEPREFIX.server.log"
  step sh -c '"$1" -p 2>>"$2"' - "$server" "$WINEPREFIX.server.log"
  step /usr/lib/wine/wine64 cmd /c exit
  ;;
end)
  [ ! -d "$WINEPREFIX" ] || "$server" -k 2>/dev/null || true
  ;;
esac
