"""A virtual pointer on a wlroots compositor (wlr-virtual-pointer-unstable-v1),
spoken straight on the Wayland socket: a headless sway has no input devices,
and without a pointer device no client gets pointer events at all.

Only the few requests needed are written: absolute motion, buttons, frames.
"""

import struct
import time

from .wayland_wire import Connection

BTN_LEFT, BTN_RIGHT = 0x110, 0x111


class VirtualPointer:
    def __init__(self, runtime_dir, display, width, height, timeout=10.0):
        self.width, self.height = width, height
        self.conn = Connection(runtime_dir, display, timeout)
        manager, _ = self.conn.bind("zwlr_virtual_pointer_manager_v1", 1)
        self.device = self.conn.new_id()
        # create_virtual_pointer(seat: the default one, new id)
        self.conn.send(manager, 0, struct.pack("=II", 0, self.device))
        self.sync()

    def sync(self):
        """Waits until the compositor has handled every request sent so far."""
        self.conn.sync()

    @staticmethod
    def _now():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def move(self, x, y):
        self.conn.send(self.device, 1, struct.pack("=IIIII", self._now(), int(x), int(y),
                                                   self.width, self.height))
        self.conn.send(self.device, 4)  # frame
        self.sync()

    def button(self, code, down):
        self.conn.send(self.device, 2, struct.pack("=III", self._now(), code, 1 if down else 0))
        self.conn.send(self.device, 4)
        self.sync()

    def click(self, x, y, hold=0.1):
        self.move(x, y)
        time.sleep(0.05)
        self.button(BTN_LEFT, True)
        time.sleep(hold)
        self.button(BTN_LEFT, False)

    def close(self):
        self.conn.close()
