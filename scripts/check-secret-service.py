#!/usr/bin/python3
"""Checks that the session's Secret Service can keep a workspace key: scripts/check-secret-service.py

Stores a throw-away secret in the default collection and removes it again, over one connection (a Secret
Service session lives only as long as the connection that opened it). Ends with 0 when both worked; otherwise
says what failed and what to run, and ends with 1. A reply to a ping is not enough: a keyring daemon started
without a password answers it while it has no collection to store anything in.
"""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BUS = "org.freedesktop.secrets"
REMEDY = """    Every command that needs a workspace key will fail. Without a desktop, start a session bus and an
    unlocked keyring first (the password protects the stored keys: keep it for the next start):
    read -rsp 'Keyring password: ' KEYRING_PASSWORD && echo && export KEYRING_PASSWORD
    dbus-run-session -- sh -c 'printf %s "$KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec make run'"""


def call(bus, path, interface, method, args, reply):
    return bus.call_sync(BUS, path, interface, method, args, GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 5000, None)


def wait_for_owner(bus, seconds):
    """A keyring daemon just started by `gnome-keyring-daemon --unlock` takes the bus name a moment after that
    command returns; a call in between would have the bus start a second daemon, one with no unlocked keyring.
    Waits a little for the name; a service that only starts on demand is then started by the first call."""
    deadline = GLib.get_monotonic_time() + seconds * 1_000_000
    while GLib.get_monotonic_time() < deadline:
        (owned,) = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                                 GLib.Variant("(s)", (BUS,)), GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 5000,
                                 None).unpack()
        if owned:
            return
        GLib.usleep(20_000)


def check():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    wait_for_owner(bus, 2)
    _, session = call(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                      GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))), "(vo)").unpack()
    label = f"tessaron-check-{os.getpid()}"
    properties = {
        "org.freedesktop.Secret.Item.Label": GLib.Variant("s", label),
        "org.freedesktop.Secret.Item.Attributes": GLib.Variant("a{ss}", {"tessaron-check": label}),
    }
    secret = (session, b"", b"check", "text/plain")
    item, prompt = call(bus, "/org/freedesktop/secrets/aliases/default", "org.freedesktop.Secret.Collection", "CreateItem",
                        GLib.Variant("(a{sv}(oayays)b)", (properties, secret, True)), "(oo)").unpack()
    if item == "/":
        return f"the keyring is locked: storing a test secret asked for a prompt ({prompt})"
    call(bus, item, "org.freedesktop.Secret.Item", "Delete", None, "(o)")
    call(bus, session, "org.freedesktop.Secret.Session", "Close", None, "()")
    return None


def main():
    try:
        problem = check()
    except GLib.Error as error:
        problem = error.message
    if problem is None:
        return 0
    print(f"==> The Secret Service cannot keep a workspace key: {problem}")
    print(REMEDY)
    return 1


if __name__ == "__main__":
    sys.exit(main())
