#!/usr/bin/env bash
# The check of `make run` against real keyring daemons on private session buses: an unlocked keyring passes, a
# daemon started without a password (no collection to store in) fails with the remedy, and a check that comes
# before the unlocked daemon has taken its bus name waits for it instead of having the bus start another one.
# Usage: scripts/tests/secret-service-check.sh
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$top/scripts/check-secret-service.py"
failures=0

expect() {
  local want="$1" name="$2" password="$3" late="${4:-0}"
  local out rc
  out="$(dbus-run-session -- bash -c '
    home="$(mktemp -d)"; trap "rm -rf \"$home\"" EXIT
    unlock() { printf %s "$1" | HOME="$home" XDG_DATA_HOME="$home/data" gnome-keyring-daemon --unlock --components=secrets >/dev/null; }
    if [ "$3" = 1 ]; then
      HOME="$home" /usr/bin/python3 "$1" & check=$!
      sleep 0.5; unlock "$2"; wait "$check"
    else
      unlock "$2"; HOME="$home" /usr/bin/python3 "$1"
    fi
  ' check "$check" "$password" "$late" 2>/dev/null)"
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
expect 0 "a check that starts before the unlocked daemon has its bus name waits for it" "throw-away-password" 1
exit "$failures"
