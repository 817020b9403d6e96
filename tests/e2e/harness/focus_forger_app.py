"""A client of the accessibility bus that claims the keyboard focus.

It exports one object that says it is a plain text field (or a password
field), announces on standard input's word ("announce") that the object
gained the focus, just as a toolkit does, and writes "announced" once the
announcement has left. It writes "asked role" whenever someone asks the
object's role. Without a window the keyboard focus stays where it was; with
one ("window <id>" is written) the test can give that window the focus. Run
by harness/a11y.py: focus_forger_app.py ADDRESS text|password [window].
"""

import sys

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PATH = "/org/a11y/atspi/accessible/forged"
ROLES = {"text": 61, "password": 40}  # ATSPI_ROLE_TEXT, ATSPI_ROLE_PASSWORD_TEXT
INTROSPECTION = """
<node>
  <interface name="org.a11y.atspi.Accessible">
    <method name="GetRole"><arg direction="out" type="u"/></method>
  </interface>
</node>
"""


def open_window():
    """A small override-redirect window of this process, which the window manager leaves alone."""
    from Xlib import display

    conn = display.Display()
    screen = conn.screen()
    window = screen.root.create_window(1700, 40, 20, 20, 0, screen.root_depth,
                                       override_redirect=True, background_pixel=screen.black_pixel)
    window.map()
    conn.sync()
    return conn, window.id


def main(address, role, with_window=False):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    loop = GLib.MainLoop()

    def on_call(_bus, _sender, _path, _iface, method, _params, invocation):
        if method == "GetRole":
            print("asked role", flush=True)
            invocation.return_value(GLib.Variant("(u)", (ROLES[role],)))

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
    if with_window:
        _conn, window = open_window()
        print(f"window {window}", flush=True)
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3:] == ["window"])
