"""A native Wayland GTK 3 window filling its output with one button, the window
beneath the overlay: prints "ready" once shown and "clicked" for each click."""

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="wayland target")
button = Gtk.Button(label="target")
button.connect("clicked", lambda *_: print("clicked", flush=True))
window.add(button)
window.connect("map-event", lambda *_: print("ready", flush=True))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
