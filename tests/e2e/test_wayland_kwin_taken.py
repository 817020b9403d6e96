"""On KWin, a key that another program's global shortcut holds is reported as
taken, as a grab held by another program is on X11, and the run ends."""

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

F3 = 0x01000032  # Qt's key code
SET_PRESENT, NO_AUTOLOADING = 2, 4


def test_f3_held_by_another_program_is_reported_as_taken(kwin, kwin_launcher):
    bus = Gio.DBusConnection.new_for_address_sync(
        kwin.env["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    action = ["other-program", "grab", "Other program", "Grab F3"]

    def kglobalaccel(method, args, reply=None):
        return bus.call_sync("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", method,
                             args, GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, 5000, None)

    try:
        kglobalaccel("doRegister", GLib.Variant("(as)", (action,)))
        keys = kglobalaccel("setShortcut", GLib.Variant("(asaiu)", (action, [F3],
                                                                   SET_PRESENT | NO_AUTOLOADING)),
                            "(ai)").unpack()[0]
        assert keys == [F3], keys
        program = kwin_launcher.start(wait=False)
        assert program.wait_exit(timeout=30) != 0
        assert "F3 is already taken by another program's global shortcut" in program.stderr()
        # F1 and F2, bound before F3 failed, are let go with the run.
        active = bus.call_sync("org.kde.kglobalaccel", "/component/vexa_glowdeck",
                               "org.kde.kglobalaccel.Component", "isActive", None,
                               GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 5000, None)
        assert not active.unpack()[0], "F1 and F2 are still grabbed"
    finally:
        bus.close_sync(None)
