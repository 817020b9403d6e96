"""A stand-in for logind on a private system bus: the manager's session
lookups and one session whose LockedHint the test sets, announced as logind
announces it (PropertiesChanged)."""

import subprocess
import time

from gi.repository import Gio, GLib

from .bus_service import BusService
from .system_bus_config import SYSTEM_BUS_CONFIG
from .procs import Proc, wait_until

NAME = "org.freedesktop.login1"
MANAGER_PATH = "/org/freedesktop/login1"
SESSION_ID = "31"
SESSION_PATH = "/org/freedesktop/login1/session/_331"

_XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="LockedHint" type="b" access="read"/>
  </interface>
</node>
"""



def start_system_bus(folder, env):
    """A dbus-daemon of the system type at `folder`; returns (process, address)."""
    socket = folder / "system-bus"
    config = folder / "system-bus.conf"
    config.write_text(SYSTEM_BUS_CONFIG.format(socket=socket))
    log = open(folder / "system-bus.log", "wb")
    proc = Proc("system-bus", ["dbus-daemon", "--config-file", str(config), "--nofork",
                               "--nopidfile"], env, stdout=log, stderr=log)
    wait_until(socket.exists, 10, "the private system bus")
    time.sleep(0.2)
    return proc, f"unix:path={socket}"


class FakeLogind(BusService):
    def __init__(self, bus_address):
        super().__init__(bus_address, "logind")
        self._locked = False
        self.asked = []  # the lookups made, in order

    def _setup(self):
        info = Gio.DBusNodeInfo.new_for_xml(_XML)
        self.connection.register_object(MANAGER_PATH, info.interfaces[0], self._on_manager, None,
                                        None)
        self.connection.register_object(SESSION_PATH, info.interfaces[1], None,
                                        self._on_get_property, None)
        self.own(NAME)

    def _on_manager(self, connection, sender, path, iface, method, params, invocation):
        with self._lock:
            self.asked.append((method, params.unpack()[0]))
        if method == "GetSession" and params.unpack()[0] != SESSION_ID:
            invocation.return_dbus_error("org.freedesktop.login1.NoSuchSession", "no such session")
            return
        invocation.return_value(GLib.Variant("(o)", (SESSION_PATH,)))

    def _on_get_property(self, connection, sender, path, iface, name):
        with self._lock:
            return GLib.Variant("b", self._locked)

    def set_locked(self, locked):
        def announce():
            with self._lock:
                self._locked = locked
            self.connection.emit_signal(
                None, SESSION_PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                GLib.Variant("(sa{sv}as)", ("org.freedesktop.login1.Session",
                                            {"LockedHint": GLib.Variant("b", locked)}, [])))
            return False
        self._context.invoke_full(GLib.PRIORITY_DEFAULT, announce)
