"""A headless KWin desktop (Plasma 5.27's or 6's compositor) for the end-to-end
tests: a session bus of its own on which KWin runs the global shortcuts
(org.kde.kglobalaccel), a solid background, KWin's fake input device for the
pointer and keys. Optionally Xwayland, as a Plasma session has it, on an X
display number of the range the Xvfb desktops use: the sockets and lock file
are made here, so a display is never taken from under another test's server.

The outputs and the frames differ by KWin's version:
- KWin 5.27 renders virtual outputs with OpenGL on any machine; frames come
  from its ScreenShot2 D-Bus interface.
- KWin 6 renders them with OpenGL only on a DRM render node, and without one
  has no ScreenShot2; its outputs are windows on an Xvfb of their own instead
  (kwin_host_display.py), where the frames are read.

And so do the grants of KWin's restricted interfaces (org_kde_kwin_fake_input,
org.kde.KWin.ScreenShot2), which the test process itself uses:
- KWin 5.27 hands them only to executables that a desktop entry names
  (X-KDE-Wayland-Interfaces, X-KDE-DBUS-Restricted-Interfaces): a private
  entry names this interpreter, found through KF5's service cache.
- KWin 6.3 finds no entry for this interpreter (its KApplicationTrader query
  returns nothing, whichever service cache is built), so its own test switch
  KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 grants the fake input device here: to
  every client of this private KWin, the program under test included.

Every normal window is maximized without a border, as sway tiles them, so a
test's window fills the output.
"""

import functools
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import zlib
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .log_faults import LogReader, kwin_script_errors_naming, program_faults  # noqa: E402
from . import a11y  # noqa: E402
from .kwin_fake_input import FakeInput  # noqa: E402
from .kwin_host_display import HostDisplay  # noqa: E402
from .wayland_target import wait_pixel  # noqa: E402
from .procs import Proc, wait_until  # noqa: E402
from .wayland_wire import Connection, string  # noqa: E402
from .xsession import A11Y_BUS_LAUNCHER, DISPLAY_RANGE, _display_free  # noqa: E402

KWIN = "/usr/bin/kwin_wayland"
WIDTH, HEIGHT = 1280, 720
BACKGROUND = "#2060c0"
SOCKET = "glowdeck-kwin"
SCREENSHOT_TIMEOUT_S = 10.0
_BUS_FLAGS = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
              | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)

# Rule values: 2 = force. types=1: normal windows only, dialogs keep their size.
KWINRULESRC = """\
[General]
count=1
rules=fill

[fill]
Description=Fill the output
types=1
wmclassmatch=0
maximizehoriz=true
maximizehorizrule=2
maximizevert=true
maximizevertrule=2
noborder=true
noborderrule=2
"""


def _copy_kwin(folder):
    """The packaged binary carries a file capability (cap_sys_resource) that an
    unprivileged container may refuse to execute; a copy has none. KWin's own
    platform plugin loads only in a program named kwin_wayland."""
    kwin = Path(folder) / "kwin_wayland"
    shutil.copy(KWIN, kwin)
    return kwin


@functools.lru_cache(maxsize=None)
def kwin_version():
    """KWin's version as (major, minor, patch): "kwin 6.3.6" from --version."""
    with tempfile.TemporaryDirectory(prefix="glowdeck-kwin-version-") as folder:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = folder
        out = subprocess.run([str(_copy_kwin(folder)), "--version"], env=env, capture_output=True,
                             text=True, timeout=30).stdout
    found = re.search(r"^kwin\S*\s+(\d+)\.(\d+)\.(\d+)", out, re.MULTILINE)
    if not found:
        raise RuntimeError(f"no version in kwin_wayland --version: {out!r}")
    return tuple(int(n) for n in found.groups())


def _write_driver_entry(applications, executable):
    """Grants fake input and screenshots to `executable` through a desktop entry.

    KWin takes the first entry whose Exec names the client's executable, and
    the system may have one of its own for the interpreter (Debian's
    python3.11.desktop). The private data home overrides each of those with
    the granting entry (a hidden one would not do: KService still lists the
    system's), so every match grants.
    """
    entry = ("[Desktop Entry]\nType=Application\nName=Glowdeck test driver\n"
             f"Exec={executable}\n"
             "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"
             "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n")
    ids = {"glowdeck-test-driver.desktop"}
    data_dirs = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
    for data_dir in data_dirs.split(":"):
        root = Path(data_dir, "applications")
        for path in root.rglob("*.desktop") if root.is_dir() else ():
            if _entry_executable(path) == executable:
                ids.add(str(path.relative_to(root)).replace("/", "-"))
    for desktop_id in ids:
        (applications / desktop_id).write_text(entry)


def _entry_executable(entry):
    try:
        lines = entry.read_text(errors="replace").splitlines()
    except OSError:
        return None
    exec_line = next((line for line in lines if line.startswith("Exec=")), None)
    words = exec_line[5:].split() if exec_line else []
    if not words or not words[0].startswith("/"):
        return None
    return os.path.realpath(words[0])


def _x_server_accepts(number):
    """True once the X server of display `number` accepts a client without
    authority: the connection setup alone. python-xlib 0.33 (Debian 13) cannot
    open a display on Xwayland 24, whose extensions' events overlap in its
    tables."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
        conn.settimeout(2)
        try:
            conn.connect(f"\0{XDisplaySockets.SOCKET_DIR}/X{number}")
            # byte order, protocol 11.0, no authority name or data
            conn.sendall(struct.pack("<cxHHHH2x", b"l", 11, 0, 0, 0))
            return conn.recv(1) == b"\x01"  # Success (0 Failed, 2 Authenticate)
        except OSError:
            return False


class Frame:
    """One screenshot: KWin's raw image (QImage format and stride as it reports them)."""

    # QImage::Format: RGB32, ARGB32, ARGB32_Premultiplied are B, G, R, A bytes in
    # memory on a little-endian machine; RGBX8888, RGBA8888(_Premultiplied) are R, G, B, A.
    _CHANNELS = {4: (2, 1, 0), 5: (2, 1, 0), 6: (2, 1, 0), 16: (0, 1, 2), 17: (0, 1, 2),
                 18: (0, 1, 2)}

    def __init__(self, data, width, height, stride, image_format):
        if image_format not in self._CHANNELS:
            raise ValueError(f"KWin sent a screenshot in QImage format {image_format}")
        if len(data) < stride * height:
            raise ValueError(f"a {width}x{height} screenshot of {len(data)} bytes")
        self.data, self.width, self.height, self.stride = data, width, height, stride
        self._r, self._g, self._b = self._CHANNELS[image_format]

    def pixel(self, x, y):
        i = y * self.stride + x * 4
        return self.data[i + self._r], self.data[i + self._g], self.data[i + self._b]

    def png(self):
        rows = []
        for y in range(self.height):
            row = self.data[y * self.stride:y * self.stride + self.width * 4]
            rgb = bytearray(self.width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[self._r::4], row[self._g::4], row[self._b::4]
            rows.append(b"\0" + rgb)

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body)))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


class XDisplaySockets:
    """An X display number claimed for Xwayland, as an X server claims one:
    its lock file (holding our process id, which the Xvfb desktops and X
    servers respect) and its abstract and filesystem listening sockets, which
    KWin passes on to Xwayland. Xwayland given sockets takes no lock itself."""

    SOCKET_DIR = Path("/tmp/.X11-unix")

    def __init__(self):
        self.number = None
        self.sockets = []
        for n in DISPLAY_RANGE:
            if _display_free(n) and self._lock(n):
                try:
                    self.sockets = self._listen(n)
                except OSError:  # a server that took no lock holds its sockets
                    self._unlock(n)
                    continue
                self.number = n
                return
        raise RuntimeError(f"no free X display in :{DISPLAY_RANGE.start}..:{DISPLAY_RANGE.stop - 1}")

    @property
    def name(self):
        return f":{self.number}"

    def fds(self):
        return [s.fileno() for s in self.sockets]

    @staticmethod
    def _lock_path(n):
        return Path(f"/tmp/.X{n}-lock")

    def _lock(self, n):
        """Creates the lock file at once and whole (a link to a written file), as X
        servers do; a lock whose owner has ended is replaced."""
        fd, written = tempfile.mkstemp(prefix=".glowdeck-X-lock-", dir="/tmp")
        try:
            with open(fd, "w") as f:
                f.write(f"{os.getpid():10d}\n")
            os.chmod(written, 0o444)
            for _ in range(2):
                try:
                    os.link(written, self._lock_path(n))
                    return True
                except FileExistsError:
                    if not _display_free(n):
                        return False
                    self._lock_path(n).unlink(missing_ok=True)  # its server ended
            return False
        finally:
            os.unlink(written)

    def _listen(self, n):
        sockets = []
        try:
            abstract = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sockets.append(abstract)
            abstract.bind(f"\0{self.SOCKET_DIR}/X{n}")
            if not self.SOCKET_DIR.is_dir():
                self.SOCKET_DIR.mkdir(exist_ok=True)
                self.SOCKET_DIR.chmod(0o1777)
            path = self.SOCKET_DIR / f"X{n}"
            path.unlink(missing_ok=True)  # left by a server that ended: the lock is ours
            named = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sockets.append(named)
            named.bind(str(path))
            for s in sockets:
                s.listen(128)
            return sockets
        except OSError:
            for s in sockets:
                s.close()
            raise

    def close_sockets(self):
        """Our copies of the sockets: once KWin holds them they are its to close."""
        for s in self.sockets:
            s.close()
        self.sockets = []

    def _unlock(self, n):
        lock = self._lock_path(n)
        try:
            if int(lock.read_text().strip()) == os.getpid():
                lock.unlink()
        except (OSError, ValueError):  # gone, or replaced as stale by another claimant
            pass

    def close(self):
        self.close_sockets()
        if self.number is None:
            return
        (self.SOCKET_DIR / f"X{self.number}").unlink(missing_ok=True)
        self._unlock(self.number)
        self.number = None


class Background:
    """A layer-shell surface of one colour on the background layer, where
    Plasma's desktop would be (a bare KWin paints black)."""

    def __init__(self, runtime_dir, display, colour):
        self.conn = conn = Connection(runtime_dir, display)
        compositor, _ = conn.bind("wl_compositor", 4)
        shm, _ = conn.bind("wl_shm", 1)
        layer_shell, _ = conn.bind("zwlr_layer_shell_v1", 1)
        surface = conn.new_id()
        conn.send(compositor, 0, struct.pack("=I", surface))  # create_surface
        layer_surface = conn.new_id()
        # get_layer_surface(id, surface, output: KWin's choice, layer: background, namespace)
        conn.send(layer_shell, 0, struct.pack("=IIII", layer_surface, surface, 0, 0)
                  + string("background"))
        conn.send(layer_surface, 1, struct.pack("=I", 15))  # set_anchor: all four edges
        conn.send(layer_surface, 2, struct.pack("=i", -1))  # set_exclusive_zone
        configured = []
        conn.on_events(layer_surface, lambda opcode, body: opcode == 0 and configured.append(
            struct.unpack_from("=III", body)))
        conn.send(surface, 6)  # commit: asks for the first configure
        # KWin configures on a later turn of its event loop, not within the round trip.
        wait_until(lambda: conn.sync() or configured, 10, "KWin to configure the background")
        serial, width, height = configured[-1]
        conn.send(layer_surface, 6, struct.pack("=I", serial))  # ack_configure
        r, g, b = (int(colour.lstrip("#")[i:i + 2], 16) for i in (0, 2, 4))
        stride = width * 4
        fd = os.memfd_create("glowdeck-background")
        try:
            with open(fd, "wb", closefd=False) as f:  # xrgb8888: B, G, R, X in memory
                f.write(bytes((b, g, r, 255)) * (width * height))
            pool = conn.new_id()
            conn.send(shm, 0, struct.pack("=Ii", pool, stride * height), fds=[fd])  # create_pool
        finally:
            os.close(fd)
        buffer = conn.new_id()
        conn.send(pool, 0, struct.pack("=IiiiiI", buffer, 0, width, height, stride, 1))
        conn.send(surface, 1, struct.pack("=Iii", buffer, 0, 0))  # attach
        conn.send(surface, 2, struct.pack("=iiii", 0, 0, width, height))  # damage
        conn.send(surface, 6)
        conn.sync()

    def close(self):
        self.conn.close()


class KwinSession:
    def __init__(self, a11y=False, xwayland=False, outputs=1, layouts=None):
        self.layouts = layouts  # keyboard layouts, "us,fr", as Plasma's settings write them
        self.outputs = outputs  # side by side, each WIDTH x HEIGHT, named Virtual-0, Virtual-1...
        self.workdir = Path(tempfile.mkdtemp(prefix="glowdeck-kwin-"))
        self.procs = []
        self.env = None
        self.pointer = None
        self.input = None
        self.background = None
        self.bus = None
        self.host = None  # the HostDisplay that KWin 6 shows its outputs on
        self._kwin = None
        self.a11y = a11y
        self.a11y_address = None
        self.xwayland = xwayland
        self.x_display = None  # the XDisplaySockets while Xwayland's display is ours
        self._kwin_log = LogReader(self.workdir / "kwin.log")
        self._program_logs = {}

    def start(self):
        try:
            return self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        runtime = self.workdir / "runtime"
        runtime.mkdir(mode=0o700)
        kwin_home = self.workdir / "kwin-home"
        dirs = {"XDG_CONFIG_HOME": kwin_home / "config", "XDG_DATA_HOME": kwin_home / "data",
                "XDG_CACHE_HOME": kwin_home / "cache"}
        for path in dirs.values():
            path.mkdir(parents=True)
        (dirs["XDG_CONFIG_HOME"] / "kwinrulesrc").write_text(KWINRULESRC)
        if self.layouts:
            (dirs["XDG_CONFIG_HOME"] / "kxkbrc").write_text(
                f"[Layout]\nLayoutList={self.layouts}\nUse=true\n")
        kwin = _copy_kwin(self.workdir)
        major = kwin_version()[0]

        common = {k: v for k, v in os.environ.items()
                  if k not in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY",
                               "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                               "XDG_CACHE_HOME", "SESSION_MANAGER", "GDK_BACKEND",
                               "QT_QPA_PLATFORM", "KWIN_WAYLAND_NO_PERMISSION_CHECKS",
                               "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS")}
        common.update(XDG_RUNTIME_DIR=str(runtime), XDG_SESSION_TYPE="wayland",
                      XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true",
                      KDE_SESSION_VERSION=str(major), LANG=os.environ.get("LANG", "C.UTF-8"))
        self.env = dict(common)
        self._start_bus()
        kwin_env = dict(common, HOME=str(kwin_home), DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                        **{k: str(v) for k, v in dirs.items()})
        argv = [str(kwin), "--width", str(WIDTH), "--height", str(HEIGHT), "--socket", SOCKET,
                "--no-lockscreen", "--output-count", str(self.outputs)]
        if major < 6:
            applications = dirs["XDG_DATA_HOME"] / "applications"
            applications.mkdir()
            # KWin compares the entry's Exec with /proc/<pid>/exe of the client.
            _write_driver_entry(applications, os.readlink("/proc/self/exe"))
            with open(self.workdir / "kbuildsycoca.log", "wb") as log:
                subprocess.run(["kbuildsycoca5", "--noincremental"], env=kwin_env, check=True,
                               stdout=log, stderr=log, timeout=60)
            argv.append("--virtual")
        else:
            kwin_env["KWIN_WAYLAND_NO_PERMISSION_CHECKS"] = "1"
            self.host = HostDisplay(self.workdir, WIDTH, HEIGHT, self.outputs)
            argv += ["--x11-display", self.host.name]
        if self.xwayland:
            self.x_display = XDisplaySockets()
            argv += ["--xwayland", "--xwayland-display", self.x_display.name]
            for fd in self.x_display.fds():
                argv += ["--xwayland-fd", str(fd)]
        self._kwin = self._start_proc("kwin", argv, kwin_env,
                                      pass_fds=self.x_display.fds() if self.x_display else ())
        if self.x_display:
            self.x_display.close_sockets()
        self.bus = Gio.DBusConnection.new_for_address_sync(self.bus_address, _BUS_FLAGS, None, None)
        for name in ("org.kde.KWin", "org.kde.kglobalaccel"):
            wait_until(lambda: self._name_owned(name), 30, f"KWin to own {name}")
        if self.host:
            self.host.arrange(self._check_kwin_runs)
        if self.x_display:
            self._wait_xwayland()

        home = self.workdir / "session-home"
        home.mkdir()
        self.env.update(WAYLAND_DISPLAY=SOCKET, HOME=str(home), QT_QPA_PLATFORM="wayland",
                        XDG_CONFIG_HOME=str(home / ".config"),
                        XDG_DATA_HOME=str(home / ".local/share"),
                        XDG_CACHE_HOME=str(home / ".cache"))
        if not self.a11y:
            self.env["NO_AT_BRIDGE"] = "1"
        else:
            self._start_proc("at-spi-bus-launcher", [A11Y_BUS_LAUNCHER, "--launch-immediately"],
                             self.env)
            self.a11y_address = wait_until(lambda: a11y.bus_address(self.bus_address), 15,
                                           "the accessibility bus")
        self.background = Background(str(runtime), SOCKET, BACKGROUND)
        self.input = self.pointer = FakeInput(str(runtime), SOCKET)
        return self

    def _kscreen_doctor(self, *args):
        with open(self.workdir / "kscreen-doctor.log", "ab") as log:
            return subprocess.run(["kscreen-doctor", *args], env=self.env, check=True,
                                  stdout=subprocess.PIPE, stderr=log, timeout=30).stdout

    def output_names(self):
        """KWin's names of its outputs, left to right (Virtual-0... on 5.27's
        virtual outputs, X11-... on 6's windowed ones)."""
        outputs = json.loads(self._kscreen_doctor("--json"))["outputs"]
        return [o["name"] for o in sorted(outputs, key=lambda o: (o["pos"]["x"], o["pos"]["y"]))]

    def make_primary(self, index):
        """Makes output `index` (from 0, left to right) the primary one, first in
        Plasma's output order."""
        name = self.output_names()[index]
        self._kscreen_doctor(f"output.{name}.primary")

    def _wait_xwayland(self):
        """Waits for Xwayland to answer; then its display is the session's.

        KWin 5.27 and 6.3 start Xwayland without an authority file when given
        the sockets (they make none of their own), so no XAUTHORITY goes with it.
        """
        name = self.x_display.name

        def answers():
            self._check_kwin_runs()
            return _x_server_accepts(self.x_display.number)

        wait_until(answers, 30, f"Xwayland to answer on {name}")
        self.env["DISPLAY"] = name

    def _start_proc(self, name, argv, env, stdout=None, pass_fds=()):
        log = open(self.workdir / f"{name}.log", "ab")
        proc = Proc(name, argv, env, stdout=stdout or log, stderr=log, pass_fds=pass_fds)
        self.procs.append(proc)
        return proc

    def _start_bus(self):
        out = self.workdir / "dbus.address"
        with open(out, "wb") as f:
            self._start_proc("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                      "--print-address=1"], self.env, stdout=f)
        address = wait_until(lambda: out.read_text().strip(), 10, "the session bus address")
        self.bus_address = self.env["DBUS_SESSION_BUS_ADDRESS"] = address.splitlines()[0]

    def _check_kwin_runs(self):
        if not self._kwin.running():
            # The work folder goes when the start fails: keep the end of KWin's log.
            log = (self.workdir / "kwin.log").read_text(errors="replace")[-2000:]
            raise RuntimeError(f"KWin exited with {self._kwin.returncode()}:\n{log}")

    def _name_owned(self, name):
        self._check_kwin_runs()
        (owned,) = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "NameHasOwner",
                                      GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                      Gio.DBusCallFlags.NONE, 5000, None).unpack()
        return owned

    # -- during tests -----------------------------------------------------

    def log_faults(self, programs):
        """What went wrong of ours since the previous look: KWin's errors of the
        program's pointer script, timed-out calls in the logs of `programs`."""
        faults = kwin_script_errors_naming(self._kwin_log.new_text(), "kwin-pointer.js")
        return faults + program_faults(programs, self._program_logs)

    def frame(self):
        """The whole desktop as KWin composites it, cursor left out."""
        if self.host:
            return Frame(*self.host.image(), image_format=4)  # X's B, G, R, X bytes
        read_end, write_end = os.pipe()
        try:
            fds = Gio.UnixFDList.new()
            fds.append(write_end)
            os.close(write_end)
            write_end = None
            try:
                reply, _ = self.bus.call_with_unix_fd_list_sync(
                    "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                    "CaptureWorkspace", GLib.Variant("(a{sv}h)", ({}, 0)),
                    GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE,
                    int(SCREENSHOT_TIMEOUT_S * 1000), fds, None)
            finally:
                # Our duplicate of the write end would keep the pipe from ending.
                for fd in fds.steal_fds():
                    os.close(fd)
            (meta,) = reply.unpack()
            data = self._read_all(read_end)
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        return Frame(data, meta["width"], meta["height"], meta["stride"], meta["format"])

    @staticmethod
    def _read_all(fd):
        deadline = time.monotonic() + SCREENSHOT_TIMEOUT_S
        chunks = []
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
                raise TimeoutError("KWin did not finish writing the screenshot")
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)

    def wait_pixel(self, x, y, predicate, what, timeout=10.0):
        return wait_pixel(self, x, y, predicate, what, timeout)

    def tap(self, key):
        self.input.tap(key)

    def hold(self, key, seconds):
        """Holds `key` down for `seconds` in the background; wait() on the result."""
        return self.input.hold(key, seconds)

    def type_text(self, text, delay=0.06):
        self.input.type_text(text, delay)

    @property
    def display(self):
        """Set while KWin runs (the artifacts on failure look for it)."""
        return self.env.get("WAYLAND_DISPLAY") if self.bus is not None else None

    def screenshot(self, path):
        self.save_frame(path)

    def save_frame(self, path):
        Path(path).write_bytes(self.frame().png())

    def stop(self):
        for client in (self.input, self.background):
            if client is not None:
                client.close()
        self.input = self.pointer = self.background = None
        if self.bus is not None:
            try:
                self.bus.close_sync(None)
            except GLib.Error:  # the bus is gone already; its daemon is stopped below anyway
                pass
            self.bus = None
        for proc in reversed(self.procs):
            proc.stop()
        self.procs.clear()
        if self.x_display is not None:  # after KWin and its Xwayland have ended
            self.x_display.close()
            self.x_display = None
        if self.host is not None:  # after KWin, whose outputs it shows
            self.host.close()
            self.host = None
        shutil.rmtree(self.workdir, ignore_errors=True)


def start_on_kwin(launcher):
    """Starts the program on the KWin desktop; returns once it runs as a native Wayland client."""
    program = launcher.start(wait=False)
    program.wait_log(r"session: Wayland with layer-shell, windows on Wayland")
    program.wait_log(r"keyboard thread up")
    return program
