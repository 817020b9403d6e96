"""The accessibility bus (AT-SPI) of a test session, read with GDBus."""

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

CALL_TIMEOUT_MS = 5000
_FLAGS = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION


def _call(address, name, path, interface, method, reply_type):
    bus = Gio.DBusConnection.new_for_address_sync(address, _FLAGS, None, None)
    try:
        return bus.call_sync(name, path, interface, method, None, GLib.VariantType(reply_type),
                             Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None).unpack()
    finally:
        bus.close_sync(None)


def bus_address(session_bus_address):
    """The accessibility bus's address, asked of its launcher; None until it answers."""
    try:
        (address,) = _call(session_bus_address, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                           "GetAddress", "(s)")
    except GLib.Error:
        return None
    return address or None


def registered_events(address):
    """(listener's bus name, event) for every event some program listens to."""
    (events,) = _call(address, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                      "org.a11y.atspi.Registry", "GetRegisteredEvents", "(a(ss))")
    return events
