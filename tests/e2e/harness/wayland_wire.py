"""The Wayland wire protocol, spoken straight on the compositor's socket.

The test desktops' input and background clients need a handful of requests
each; writing them by hand spares a C client built at test time. Requests are
sent in the host's byte order, as libwayland does; object ids are handed out
upwards from 2 (1 is the display).
"""

import os
import socket
import struct
import threading

DISPLAY = 1


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def fixed(value):
    """A wl_fixed_t: signed 24.8."""
    return struct.pack("=i", round(value * 256))


class WaylandError(RuntimeError):
    pass


class Connection:
    """One client connection: its globals, requests, and a round trip to wait on.

    `lock` serialises whole exchanges (request + round trip) when several
    threads share the connection.
    """

    def __init__(self, runtime_dir, display, timeout=10.0):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(os.path.join(runtime_dir, display))
        self.lock = threading.RLock()
        self._buffer = b""
        self._next_id = 2
        self._handlers = {}
        self.globals = {}  # interface -> (name, version)
        registry = self.new_id()
        self._handlers[registry] = self._on_registry
        self._registry = registry
        self.send(DISPLAY, 1, struct.pack("=I", registry))  # wl_display.get_registry
        # One callback id serves every round trip: the compositor has destroyed
        # the previous callback by the time it sends its done event.
        self._callback = self.new_id()
        self.sync()

    def new_id(self):
        obj, self._next_id = self._next_id, self._next_id + 1
        return obj

    def _on_registry(self, opcode, body):
        if opcode == 0:  # global(name, interface, version)
            name, length = struct.unpack_from("=II", body)
            interface = body[8:8 + length - 1].decode()
            (version,) = struct.unpack_from("=I", body, 8 + length + (-length % 4))
            self.globals[interface] = (name, version)

    def on_events(self, obj, handler):
        """Calls handler(opcode, body) for each event of object `obj`."""
        self._handlers[obj] = handler

    def send(self, obj, opcode, body=b"", fds=()):
        message = struct.pack("=II", obj, (8 + len(body)) << 16 | opcode) + body
        if fds:
            socket.send_fds(self.sock, [message], list(fds))
        else:
            self.sock.sendall(message)

    def bind(self, interface, max_version):
        """Binds the global `interface` at the highest version both sides know;
        returns (id, version)."""
        if interface not in self.globals:
            raise WaylandError(f"the compositor offers no {interface} to this client")
        name, offered = self.globals[interface]
        version = min(offered, max_version)
        obj = self.new_id()
        self.send(self._registry, 0, struct.pack("=I", name) + string(interface)
                  + struct.pack("=II", version, obj))
        return obj, version

    def _read_event(self):
        while len(self._buffer) < 8:
            self._receive()
        obj, word = struct.unpack_from("=II", self._buffer)
        size = word >> 16
        while len(self._buffer) < size:
            self._receive()
        body, self._buffer = self._buffer[8:size], self._buffer[size:]
        return obj, word & 0xFFFF, body

    def _receive(self):
        data = self.sock.recv(65536)
        if not data:
            raise WaylandError("the compositor closed the connection")
        self._buffer += data

    def sync(self):
        """Waits until the compositor has handled every request sent so far,
        dispatching the events that arrive meanwhile."""
        with self.lock:
            self.send(DISPLAY, 0, struct.pack("=I", self._callback))  # wl_display.sync
            while True:
                obj, opcode, body = self._read_event()
                if obj == DISPLAY and opcode == 0:  # error(object, code, message)
                    failed, code = struct.unpack_from("=II", body)
                    text = body[12:].split(b"\0")[0].decode(errors="replace")
                    raise WaylandError(f"Wayland error {code} on object {failed}: {text}")
                if obj == self._callback:
                    return
                handler = self._handlers.get(obj)
                if handler is not None:
                    handler(opcode, body)

    def close(self):
        self.sock.close()
