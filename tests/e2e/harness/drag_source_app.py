"""A small GTK 3 window that offers one address when dragged, as a browser's
link or a file manager's icon does: drag_source_app.py X Y ADDRESS.

It prints "ready" once shown, then "dropped" or "refused" when a drag ends.
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

x, y, address = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]

window = Gtk.Window(title="drag source")
window.set_keep_above(True)
window.set_decorated(False)
window.set_default_size(120, 60)
window.move(x, y)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
window.add(box)

targets = Gtk.TargetList.new([])
targets.add_uri_targets(1)
targets.add_text_targets(2)
targets.add(Gdk.Atom.intern("_NETSCAPE_URL", False), 0, 3)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK)
box.drag_source_set_target_list(targets)


def on_get(_widget, _context, data, info, _time):
    if info == 1:
        data.set_uris([address])
    else:
        data.set_text(address, -1)


def on_end(_widget, context):
    print("dropped" if context.get_dest_window() and not failed else "refused", flush=True)


failed = False


def on_failed(_widget, _context, _result):
    global failed
    failed = True
    return False


box.connect("drag-data-get", on_get)
box.connect("drag-failed", on_failed)
box.connect("drag-end", on_end)
window.connect("map-event", lambda *_: print("ready", flush=True))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
