#!/bin/sh
# SPDX-License-Identifier: ISC
# A suite's Wine prefix, made ready before its first test and its server ended after its last.
# Wine's first start in a prefix builds it, and its first program starts Wine's own services: on
# a loaded machine faults of theirs were seen on a test's standard error, and first programs of
# tests run at once hung. So both are done here, once, on the real clock and on no test's pipes,
# and the server kept until the end. The prefix is then kept as it is (under a set clock Wine
# would take it for out of date and rebuild it). Usage: prefix.sh ready|end PREFIX
set -eu
export WINEPREFIX="$2" WINEDEBUG=-all
server=/usr/lib/wine/wineserver64
case $1 in
ready)
  if [ ! -x /usr/lib/wine/wine64 ]; then
    echo "/usr/lib/wine/wine64 is missing: install the Debian package wine64" >&2
    exit 1
  fi
  /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
  "$server" -w
  echo disable >"$WINEPREFIX/.update-timestamp"
  "$server" -p </dev/null >/dev/null 2>&1
  /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1
  ;;
end)
  [ ! -d "$WINEPREFIX" ] || "$server" -k 2>/dev/null || true
  ;;
esac
