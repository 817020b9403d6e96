"""A window with a plain text field above a password field.

It takes commands on its standard input, a tag and a field ("3 password"),
moves the focus there, and answers on its standard output ("focus 3
password") once the field has it, after every handler of the change has run
("focus 3 password already" when the field had it). It writes "active" once
its window is active. Run by harness/password_form.py.
"""

import sys

FORM_TITLE = "glowdeck-e2e-password-form"


def _run_gtk3():
    import gi

    gi.require_version("Gtk", "3.0")
    from gi.repository import GLib, Gtk

    window = Gtk.Window(title=FORM_TITLE)
    window.set_default_size(480, 120)
    window.move(120, 120)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=12, margin=12)
    fields = {"plain": Gtk.Entry(), "password": Gtk.Entry(visibility=False)}
    pending = {}  # field name -> the tag of the command waiting for its focus

    def say(text):
        print(text, flush=True)
        return GLib.SOURCE_REMOVE

    def report(name):
        # An idle below the default priority runs after every handler of the
        # focus change, the accessibility bridge's included.
        if name in pending:
            GLib.idle_add(say, f"focus {pending.pop(name)} {name}", priority=GLib.PRIORITY_LOW)

    for name, field in fields.items():
        field.connect("focus-in-event", lambda _w, _e, name=name: report(name) or False)
        box.pack_start(field, False, False, 0)
    window.add(box)
    window.connect("notify::is-active", lambda win, _p: win.is_active() and say("active"))
    window.connect("destroy", Gtk.main_quit)

    def on_command(source, condition):
        line = source.readline() if condition & GLib.IO_IN else ""
        if not line:
            Gtk.main_quit()
            return GLib.SOURCE_REMOVE
        tag, name = line.split()  # "3 password"
        if fields[name].has_focus():
            say(f"focus {tag} {name} already")
        else:
            pending[name] = tag
            fields[name].grab_focus()
        return GLib.SOURCE_CONTINUE

    GLib.io_add_watch(sys.stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_command)
    window.show_all()
    window.present()
    Gtk.main()


def _run_gtk4():
    import gi

    gi.require_version("Gtk", "4.0")
    from gi.repository import GLib, Gtk

    loop = GLib.MainLoop()
    window = Gtk.Window(title=FORM_TITLE)
    window.set_default_size(480, 120)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=12)
    fields = {"plain": Gtk.Entry(), "password": Gtk.PasswordEntry()}
    pending = {}

    def say(text):
        print(text, flush=True)
        return GLib.SOURCE_REMOVE

    def report(name):
        if name in pending:
            GLib.idle_add(say, f"focus {pending.pop(name)} {name}", priority=GLib.PRIORITY_LOW)

    for name, field in fields.items():
        focus = Gtk.EventControllerFocus()
        focus.connect("enter", lambda _c, name=name: report(name))
        field.add_controller(focus)
        box.append(field)
    window.set_child(box)
    window.connect("notify::is-active", lambda win, _p: win.is_active() and say("active"))
    window.connect("close-request", lambda _w: loop.quit() or False)

    def on_command(source, condition):
        line = source.readline() if condition & GLib.IO_IN else ""
        if not line:
            loop.quit()
            return GLib.SOURCE_REMOVE
        tag, name = line.split()
        if fields[name].has_focus() or fields[name].get_focus_child() is not None:
            say(f"focus {tag} {name} already")
        else:
            pending[name] = tag
            fields[name].grab_focus()
        return GLib.SOURCE_CONTINUE

    GLib.io_add_watch(sys.stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_command)
    window.present()
    loop.run()


if __name__ == "__main__":
    {"gtk3": _run_gtk3, "gtk4": _run_gtk4}[sys.argv[1]]()
