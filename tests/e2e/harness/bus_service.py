"""A D-Bus service of a test session, served on a thread of its own.

Its objects dispatch on a GLib main loop on that thread, so the tests can
block on their polls meanwhile. Subclasses register their objects and own
their names in `_setup`; `_lock` guards what they share with the tests.
"""

import threading

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

CALL_TIMEOUT_MS = 10000


class BusService:
    def __init__(self, bus_address, name):
        self.bus_address = bus_address
        self.name = name
        self.connection = None
        self._lock = threading.Lock()
        self._context = GLib.MainContext()
        self._loop = GLib.MainLoop(self._context)
        self._thread = None
        self._ready = threading.Event()
        self._failure = None

    # -- life -------------------------------------------------------------

    def start(self, timeout=15):
        """Returns once `_setup` has run: the service's names are owned."""
        self._thread = threading.Thread(target=self._run, name=self.name, daemon=True)
        self._thread.start()
        if not self._ready.wait(timeout):
            raise TimeoutError(f"{self.name} did not come up")
        if self._failure is not None:
            raise RuntimeError(f"{self.name} did not come up: {self._failure}")
        return self

    def stop(self):
        if self._thread is None:
            return
        self._context.invoke_full(GLib.PRIORITY_DEFAULT, self._loop.quit)
        self._thread.join(10)
        self._thread = None
        if self.connection is not None:
            self.connection.close_sync(None)
            self.connection = None

    def _run(self):
        self._context.push_thread_default()
        try:
            try:
                # Signal subscriptions and exported objects dispatch in the
                # context that is the thread default here: this thread's loop.
                flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                         | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
                self.connection = Gio.DBusConnection.new_for_address_sync(
                    self.bus_address, flags, None, None)
                self._setup()
            except Exception as e:  # reported by start() in the test's thread
                self._failure = e
                return
            finally:
                self._ready.set()
            self._loop.run()
        finally:
            self._context.pop_thread_default()

    def _setup(self):
        raise NotImplementedError

    def own(self, name):
        reply = self._bus_call("RequestName", GLib.Variant("(su)", (name, 4)))  # DO_NOT_QUEUE
        if reply.unpack()[0] != 1:  # PRIMARY_OWNER
            raise RuntimeError(f"cannot own {name} (reply {reply.unpack()[0]})")

    def _bus_call(self, method, args):
        return self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", method, args, None,
                                         Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
