"""A desktop notification service (org.freedesktop.Notifications) that records what it is sent."""

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .bus_service import BusService  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"

_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""


class NotificationService(BusService):
    def __init__(self, bus_address):
        super().__init__(bus_address, "notifications")
        self._received = []  # (app name, summary, body) in order
        self._actions = []  # each notification's actions: [(key, label), ...]

    def _setup(self):
        info = Gio.DBusNodeInfo.new_for_xml(_XML).interfaces[0]
        self.connection.register_object(PATH, info, self._on_call, None, None)
        self.own(NAME)

    def _on_call(self, connection, sender, path, iface, method, params, invocation):
        if method == "Notify":
            app, _replaces, _icon, summary, body, actions, _hints, _timeout = params.unpack()
            with self._lock:
                self._received.append((app, summary, body))
                self._actions.append(list(zip(actions[::2], actions[1::2])))
                number = len(self._received)
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "glowdeck", "1", "1.2")))
        elif method == "CloseNotification":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def received(self):
        with self._lock:
            return list(self._received)

    def actions(self, number):
        """The actions of notification `number` (1 for the first)."""
        with self._lock:
            return list(self._actions[number - 1])

    def invoke(self, number, key):
        """The user presses the button `key` of notification `number`."""
        def emit():
            self.connection.emit_signal(None, PATH, NAME, "ActionInvoked",
                                        GLib.Variant("(us)", (number, key)))
            return False
        self._context.invoke_full(GLib.PRIORITY_DEFAULT, emit)
