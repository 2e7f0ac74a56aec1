#!/usr/bin/env bash
# The check of `make run` against real keyring daemons on private session buses: an unlocked keyring passes, a
# daemon started without a password (no collection to store in) fails with the remedy.
# Usage: scripts/tests/secret-service-check.sh
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$top/scripts/check-secret-service.py"
failures=0

expect() {
  local want="$1" name="$2" password="$3"
  local out rc
  out="$(dbus-run-session -- bash -c '
    home="$(mktemp -d)"; trap "rm -rf \"$home\"" EXIT
    if [ "$2" != none ]; then
      printf %s "$2" | HOME="$home" XDG_DATA_HOME="$home/data" gnome-keyring-daemon --unlock --components=secrets >/dev/null
    fi
    HOME="$home" /usr/bin/python3 "$1"
  ' check "$check" "$password" 2>/dev/null)"
  rc=$?
  if [ "$rc" -ne "$want" ] || { [ "$want" -ne 0 ] && ! printf %s "$out" | grep -q "read -rsp 'Keyring password: ' KEYRING_PASSWORD"; }; then
    echo "FAIL: $name: status $rc, wanted $want: $out"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

expect 0 "an unlocked keyring keeps and removes the test secret" "throw-away-password"
expect 1 "a keyring daemon started without a password has no collection" ""
exit "$failures"
