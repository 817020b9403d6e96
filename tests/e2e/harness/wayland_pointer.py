"""A virtual pointer on a wlroots compositor (wlr-virtual-pointer-unstable-v1),
spoken straight on the Wayland socket: a headless sway has no input devices,
and without a pointer device no client gets pointer events at all.

Only the few requests needed are written: absolute motion, buttons, frames.
"""

import os
import socket
import struct
import time

BTN_LEFT, BTN_RIGHT = 0x110, 0x111


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


class VirtualPointer:
    def __init__(self, runtime_dir, display, width, height, timeout=10.0):
        self.width, self.height = width, height
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(os.path.join(runtime_dir, display))
        self._buffer = b""
        self._send(1, 1, struct.pack("=I", 2))  # wl_display.get_registry -> 2
        self._send(1, 0, struct.pack("=I", 3))  # wl_display.sync -> 3
        manager = None
        for obj, opcode, body in self._events_until_done(3):
            if obj == 2 and opcode == 0:  # wl_registry.global
                name = struct.unpack_from("=I", body)[0]
                length = struct.unpack_from("=I", body, 4)[0]
                interface = body[8:8 + length - 1].decode()
                if interface == "zwlr_virtual_pointer_manager_v1":
                    manager = name
        if manager is None:
            raise RuntimeError("the compositor offers no virtual pointer")
        # wl_registry.bind(name, interface, version, new id 4)
        self._send(2, 0, struct.pack("=I", manager) + _string("zwlr_virtual_pointer_manager_v1")
                   + struct.pack("=II", 1, 4))
        # create_virtual_pointer(seat: the default one, new id 5)
        self._send(4, 0, struct.pack("=II", 0, 5))
        self.sync()

    def _send(self, obj, opcode, body=b""):
        self.sock.sendall(struct.pack("=II", obj, (8 + len(body)) << 16 | opcode) + body)

    def _events_until_done(self, callback):
        while True:
            while len(self._buffer) < 8:
                self._buffer += self.sock.recv(4096)
            obj, word = struct.unpack_from("=II", self._buffer)
            size = word >> 16
            while len(self._buffer) < size:
                self._buffer += self.sock.recv(4096)
            body, self._buffer = self._buffer[8:size], self._buffer[size:]
            if obj == 1 and word & 0xFFFF == 0:
                raise RuntimeError(f"Wayland error: {body!r}")
            if obj == callback:
                return
            yield obj, word & 0xFFFF, body

    def sync(self):
        """Waits until the compositor has handled every request sent so far."""
        self._send(1, 0, struct.pack("=I", 6))  # wl_display.sync -> 6 (reused once done)
        for _ in self._events_until_done(6):
            pass

    @staticmethod
    def _now():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def move(self, x, y):
        self._send(5, 1, struct.pack("=IIIII", self._now(), int(x), int(y), self.width, self.height))
        self._send(5, 4)  # frame
        self.sync()

    def button(self, code, down):
        self._send(5, 2, struct.pack("=III", self._now(), code, 1 if down else 0))
        self._send(5, 4)
        self.sync()

    def click(self, x, y, hold=0.1):
        self.move(x, y)
        time.sleep(0.05)
        self.button(BTN_LEFT, True)
        time.sleep(hold)
        self.button(BTN_LEFT, False)

    def close(self):
        self.sock.close()
