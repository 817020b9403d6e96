"""A GTK window that reports the input it receives, for the guest's real
devices: `input_window.py 3|4 APP_ID` opens a GTK 3 or GTK 4 window (a native
Wayland client whose app_id is APP_ID) and prints one JSON line per event:
{"event": "mapped"}, {"event": "key", "name": "g"} per key press and
{"event": "button", "button": 1} per button press."""

import json
import sys


def say(**record):
    print(json.dumps(record), flush=True)


def run_gtk3(app_id):
    import gi

    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk, GLib, Gtk

    # GTK 3 gives Wayland its program name as the window's app_id, not the application's id.
    GLib.set_prgname(app_id)

    def activate(app):
        window = Gtk.ApplicationWindow(application=app, title=app_id)
        window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.KEY_PRESS_MASK)
        window.connect("key-press-event",
                       lambda _w, e: say(event="key", name=Gdk.keyval_name(e.keyval)) or True)
        window.connect("button-press-event",
                       lambda _w, e: say(event="button", button=e.button) or True)
        window.connect("map-event", lambda *_: say(event="mapped") or False)
        window.show_all()

    app = Gtk.Application(application_id=app_id)
    app.connect("activate", activate)
    return app.run([sys.argv[0]])


def run_gtk4(app_id):
    import gi

    gi.require_version("Gtk", "4.0")
    gi.require_version("Gdk", "4.0")
    from gi.repository import Gdk, Gtk

    def activate(app):
        window = Gtk.ApplicationWindow(application=app, title=app_id)
        keys = Gtk.EventControllerKey()
        keys.connect("key-pressed",
                     lambda _c, keyval, _code, _state: say(event="key", name=Gdk.keyval_name(keyval))
                     or True)
        window.add_controller(keys)
        clicks = Gtk.GestureClick(button=0)
        clicks.connect("pressed",
                       lambda gesture, _n, _x, _y: say(event="button",
                                                       button=gesture.get_current_button()))
        window.add_controller(clicks)
        window.connect("map", lambda *_: say(event="mapped"))
        window.present()

    app = Gtk.Application(application_id=app_id)
    app.connect("activate", activate)
    return app.run([sys.argv[0]])


if __name__ == "__main__":
    version, app_id = sys.argv[1], sys.argv[2]
    sys.exit({"3": run_gtk3, "4": run_gtk4}[version](app_id))
