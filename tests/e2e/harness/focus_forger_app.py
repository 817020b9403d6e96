"""A client of the accessibility bus that claims the keyboard focus.

It exports one object that says it is a plain text field, announces on
standard input's word ("announce") that the object gained the focus, just as
a toolkit does, and writes "announced" once the announcement has left. It
writes "asked role" whenever someone asks the object's role. It has no
window: the keyboard focus stays where it was. Run by harness/a11y.py with
the bus's address as its argument.
"""

import sys

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PATH = "/org/a11y/atspi/accessible/forged"
ROLE_TEXT = 61  # ATSPI_ROLE_TEXT
INTROSPECTION = """
<node>
  <interface name="org.a11y.atspi.Accessible">
    <method name="GetRole"><arg direction="out" type="u"/></method>
  </interface>
</node>
"""


def main(address):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    loop = GLib.MainLoop()

    def on_call(_bus, _sender, _path, _iface, method, _params, invocation):
        if method == "GetRole":
            print("asked role", flush=True)
            invocation.return_value(GLib.Variant("(u)", (ROLE_TEXT,)))

    info = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION).interfaces[0]
    bus.register_object(PATH, info, on_call, None, None)

    def on_command(source, condition):
        line = source.readline() if condition & GLib.IO_IN else ""
        if not line:
            loop.quit()
            return GLib.SOURCE_REMOVE
        if line.strip() == "announce":
            # What GTK's bridge sends: (detail, detail1 = 1 for gained, detail2, any_data, properties).
            bus.emit_signal(None, PATH, "org.a11y.atspi.Event.Object", "StateChanged",
                            GLib.Variant("(siiva{sv})", ("focused", 1, 0, GLib.Variant("i", 0), {})))
            bus.flush_sync(None)
            print("announced", flush=True)
        return GLib.SOURCE_CONTINUE

    GLib.io_add_watch(sys.stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_command)
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1])
