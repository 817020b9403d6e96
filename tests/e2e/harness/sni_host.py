"""A minimal StatusNotifierItem host on a test session's private bus.

`SniHost` owns org.kde.StatusNotifierWatcher and is its own (only) host, the
way a desktop panel is: items register with it, and it drops an item when the
item's owner leaves the bus. Its D-Bus objects are served by a GLib main loop
on a thread of its own, so the tests can block on their polls meanwhile.

`SniItem` is the panel's side of one registered item: it reads the
org.kde.StatusNotifierItem properties and walks and clicks the item's
com.canonical.dbusmenu menu, with synchronous calls from the test's thread.
"""

import os
import time

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .bus_service import CALL_TIMEOUT_MS, BusService  # noqa: E402
from .procs import wait_until  # noqa: E402

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"

_WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""


class SniHost(BusService):
    """The watcher and host; `items` and `events` are read from any thread."""

    def __init__(self, bus_address):
        super().__init__(bus_address, "sni-host")
        self.items = []   # (bus name, object path) of the registered items, in order
        self.events = []  # ("registered" | "unregistered", "busname/path")

    def _setup(self):
        info = Gio.DBusNodeInfo.new_for_xml(_WATCHER_XML).interfaces[0]
        self._iface = info
        self.connection.register_object(WATCHER_PATH, info, self._on_call, self._on_get_property, None)
        self.connection.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus",
                                         "NameOwnerChanged", "/org/freedesktop/DBus", None,
                                         Gio.DBusSignalFlags.NONE, self._on_name_owner_changed)
        for name in (WATCHER_NAME, f"org.kde.StatusNotifierHost-{os.getpid()}"):
            self.own(name)

    # -- the watcher interface (on the host's thread) ---------------------

    def _on_call(self, connection, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # An item may pass its object path (Ayatana) or a bus name (KDE).
            if service.startswith("/"):
                item = (sender, service)
            else:
                item = (service, "/StatusNotifierItem")
            with self._lock:
                if item not in self.items:
                    self.items.append(item)
            invocation.return_value(None)
            self._emit("StatusNotifierItemRegistered", item)
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def _on_get_property(self, connection, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            with self._lock:
                return GLib.Variant("as", [b + p for b, p in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def _on_name_owner_changed(self, connection, sender, path, iface, signal, params):
        name, _old, new = params.unpack()
        if new:
            return
        with self._lock:
            gone = [item for item in self.items if item[0] == name]
            self.items = [item for item in self.items if item[0] != name]
        for item in gone:
            self._emit("StatusNotifierItemUnregistered", item)

    def _emit(self, signal, item):
        text = item[0] + item[1]
        with self._lock:
            kind = "unregistered" if signal == "StatusNotifierItemUnregistered" else "registered"
            self.events.append((kind, text))
        self.connection.emit_signal(None, WATCHER_PATH, WATCHER_NAME, signal, GLib.Variant("(s)", (text,)))

    # -- for the tests ----------------------------------------------------

    def registered(self):
        with self._lock:
            return list(self.items)

    def unregistered(self):
        with self._lock:
            return [text for kind, text in self.events if kind == "unregistered"]

    def wait_item(self, timeout=30):
        """The one item that registered, as an `SniItem`."""
        items = wait_until(self.registered, timeout, "an item to register with the watcher")
        assert len(items) == 1, items
        return SniItem(self.connection, *items[0])

    def name_has_owner(self, name):
        return self._bus_call("NameHasOwner", GLib.Variant("(s)", (name,))).unpack()[0]


class SniItem:
    """One registered item seen from the host: its properties and its menu."""

    def __init__(self, connection, bus_name, path):
        self.connection = connection
        self.bus_name = bus_name
        self.path = path

    def _call(self, path, iface, method, args, reply_type=None):
        reply = self.connection.call_sync(self.bus_name, path, iface, method, args,
                                          GLib.VariantType(reply_type) if reply_type else None,
                                          Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
        return reply.unpack()

    def properties(self):
        """Every org.kde.StatusNotifierItem property, unpacked to Python values."""
        return self._call(self.path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", (ITEM_IFACE,)), "(a{sv})")[0]

    def call_item(self, method, args):
        """Calls a method of the item; returns None or the D-Bus error's text."""
        try:
            self._call(self.path, ITEM_IFACE, method, args)
            return None
        except GLib.Error as e:
            return Gio.DBusError.get_remote_error(e) or e.message

    # -- the menu ---------------------------------------------------------

    def menu_path(self):
        return self.properties()["Menu"]

    def about_to_show(self, item_id=0):
        return self._call(self.menu_path(), MENU_IFACE, "AboutToShow", GLib.Variant("(i)", (item_id,)))[0]

    def layout(self):
        """The menu's top-level entries as dicts: id, label, type, enabled, visible, children.

        Asks AboutToShow first, as a panel does before it opens the menu.
        """
        self.about_to_show()
        _revision, (_root, _props, children) = self._call(
            self.menu_path(), MENU_IFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [_entry(child) for child in children]

    def click(self, item_id):
        """Chooses an entry, as a panel does when the user clicks it in the menu."""
        data = GLib.Variant("i", 0)
        args = GLib.Variant("(isvu)", (item_id, "clicked", data, int(time.time()) & 0xFFFFFFFF))
        try:
            self._call(self.menu_path(), MENU_IFACE, "Event", args)
        except GLib.Error as e:
            # An entry that ends the program (Quit) may end it before the
            # reply goes out; panels ignore that, and so do we.
            if Gio.DBusError.get_remote_error(e) != "org.freedesktop.DBus.Error.NoReply":
                raise


def _entry(node):
    item_id, props, children = node
    return {
        "id": item_id,
        "label": props.get("label", ""),
        "type": props.get("type", "standard"),
        # dbusmenu leaves out properties that have their default value.
        "enabled": props.get("enabled", True),
        "visible": props.get("visible", True),
        "children": [_entry(c) for c in children],
    }
