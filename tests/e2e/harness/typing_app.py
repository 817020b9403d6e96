"""A GTK 3 window with one text field, for checking a test desktop's input:
prints "ready" once shown, "clicked X Y BUTTON" for each press on it (window
coordinates) and "text CONTENT" after each change of the field."""

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def say(*words):
    print(*words, flush=True)


window = Gtk.Window(title="typing target")
field = Gtk.Entry()
window.add(field)
field.connect("button-press-event",
              lambda _w, e: say("clicked", int(e.x_root), int(e.y_root), e.button) or False)
field.connect("changed", lambda _f: say("text", field.get_text()))
window.connect("map-event", lambda *_: say("ready"))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
