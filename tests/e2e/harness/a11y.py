"""The accessibility bus (AT-SPI) of a test session, read with GDBus."""

import os
import sys
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .procs import Proc, stop_fed_process, wait_until  # noqa: E402

FORGER_APP = Path(__file__).with_name("focus_forger_app.py")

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


class FocusAnnouncements:
    """Counts the focus gains that applications announce on the accessibility bus.

    The signals are dispatched on a main context of this object's own, run
    only while `gained()` is called, so no thread is needed.
    """

    def __init__(self, address):
        self._count = 0
        self._context = GLib.MainContext()
        self._context.push_thread_default()
        try:
            self._bus = Gio.DBusConnection.new_for_address_sync(address, _FLAGS, None, None)
            self._bus.signal_subscribe(None, "org.a11y.atspi.Event.Object", "StateChanged", None,
                                       "focused", Gio.DBusSignalFlags.NONE, self._on_state_changed)
            # A round trip after the subscription: the bus has its match rule.
            self._bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetId", None, None,
                                Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
        finally:
            self._context.pop_thread_default()

    def _on_state_changed(self, _bus, _sender, _path, _iface, _member, params):
        if params.get_child_value(1).get_int32() == 1:
            self._count += 1

    def gained(self):
        """How many focus gains have been announced so far."""
        while self._context.iteration(False):
            pass
        return self._count

    def close(self):
        self._bus.close_sync(None)


class FocusForger:
    """Drives focus_forger_app.py: another program on the bus that claims the focus.

    `role` is what its object says it is ("text" or "password"); with `window`
    it maps a small window of its own, whose X id is `self.window`.
    """

    _count = 0

    def __init__(self, session, role="text", window=False):
        FocusForger._count += 1
        self.log = session.workdir / f"focus-forger-{FocusForger._count}.out"
        self._stdin_r, stdin_w = os.pipe()
        argv = [sys.executable, str(FORGER_APP), session.a11y_address, role] + (["window"] if window else [])
        self.proc = Proc("focus-forger", argv, session.env, stdout=open(self.log, "wb"),
                         stderr=open(f"{self.log}.err", "wb"), stdin=self._stdin_r)
        self._stdin = os.fdopen(stdin_w, "w", buffering=1)
        wait_until(lambda: self._said("ready"), 15, "the focus forger to be on the bus")
        lines = self.log.read_text().splitlines()
        self.window = next((int(line.split()[1]) for line in lines if line.startswith("window ")), None)

    def _said(self, text):
        try:
            return text in self.log.read_text().splitlines()
        except FileNotFoundError:
            return False

    def announce(self):
        """Announces that the forger's text field gained the focus; returns once it is sent."""
        self._stdin.write("announce\n")
        wait_until(lambda: self._said("announced"), 10, "the forged focus announcement")

    def asked_role(self):
        return self._said("asked role")

    def close(self):
        stop_fed_process(self.proc, self._stdin, self._stdin_r)
