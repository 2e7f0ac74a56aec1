#!/usr/bin/env bash
# Runs a command beside a throw-away Secret Service: a private D-Bus session bus and a gnome-keyring-daemon
# whose keyring lives in a temporary folder and is unlocked with a random throw-away password. Nothing of
# the user's own keyring is touched. Needs the packages gnome-keyring and dbus.
#
#   host/tests/run-with-keyring.sh ctest --test-dir build/test
set -euo pipefail
if [ "$#" -eq 0 ]; then
  echo "usage: $0 command [argument...]" >&2
  exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done

keyring_home="$(mktemp -d)"
trap 'rm -rf "$keyring_home"' EXIT
export TESSARON_KEYRING_HOME="$keyring_home"

dbus-run-session -- bash -c '
  set -euo pipefail
  password="$(head -c 24 /dev/urandom | base64)"
  # Only the daemon sees the throw-away home; the command keeps the caller'"'"'s HOME.
  eval "$(printf %s "$password" | HOME="$TESSARON_KEYRING_HOME" XDG_DATA_HOME="$TESSARON_KEYRING_HOME/data" \
    gnome-keyring-daemon --unlock --components=secrets)"
  unset password
  export GNOME_KEYRING_CONTROL
  # The daemon takes its bus name a moment after that command returns; a call before it would have the bus
  # start a second daemon, one without the unlocked keyring.
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true" && break
    sleep 0.05
  done
  exec "$@"
' run-with-keyring "$@"
