"""A headless GNOME desktop (GNOME Shell 43 on Wayland, with Xwayland) for the
end-to-end tests: a virtual monitor, the shell's own Xwayland, a session and
a system bus of its own, extensions installed as a package lays them out, and
a test-only extension of ours (harness/gnome/) that gives the tests a virtual
pointer and keyboard of the shell's seat and screenshots, hides the overview
the shell starts in and maximizes ordinary application windows, as the other
test desktops fill the output with them.

The shell runs in a private mount and network namespace, so Xwayland's
display :0, its lock file and its abstract sockets, and every bus and
service the shell starts touch nothing else on the machine (the Xvfb
desktops of other test modules run beside it). Inside, /tmp is the folder
`tmp` of the work folder. Outside, Xwayland answers on a display number of
the Xvfb desktops' range, claimed as an X server claims one (its lock file),
whose socket is a hard link to Xwayland's own: clients connect straight to
it, and the X server sees their real process ids.

No input method runs (ibus-daemon is kept from the shell, as on an install
without the recommended ibus): keys reach applications as typed.
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import gi

gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

from . import a11y  # noqa: E402
from .log_faults import LogReader, js_errors_naming, program_faults  # noqa: E402
from .kwin_fake_input import BTN_LEFT, KEY_LEFTSHIFT, KeyHold, _char_key, key_code  # noqa: E402
from .procs import Proc, wait_until  # noqa: E402
from .system_bus_config import SYSTEM_BUS_CONFIG  # noqa: E402
from .wayland_target import wait_pixel  # noqa: E402
from .kwin_session import XDisplaySockets  # noqa: E402
from .xsession import A11Y_BUS_LAUNCHER, DISPLAY_RANGE, _display_free  # noqa: E402

WIDTH, HEIGHT = 1280, 720
PANEL_HEIGHT = 32  # the top bar, above every window but override-redirect ones
BACKGROUND = "#2060c0"
SOCKET = "glowdeck-gnome"
TEST_EXTENSION_SOURCE = Path(__file__).parent / "gnome" / "test-desktop"
TEST_BUS_NAME = "com.vexa.glowdeck.TestDesktop"
TEST_PATH = "/com/vexa/glowdeck/TestDesktop"
TEST_INTERFACE = "com.vexa.glowdeck.TestDesktop1"
START_TIMEOUT_S = 90.0  # software rendering on two busy cores
CALL_TIMEOUT_MS = 20000
_BUS_FLAGS = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
              | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)


# A session bus that activates only the services listed in {services}: the
# standard list would start a dozen daemons (calendar, Evolution, keyring,
# portals, gvfs) that the tests neither need nor should wait for.
SESSION_BUS_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="max_replies_per_connection">50000</limit>
  <limit name="auth_timeout">240000</limit>
</busconfig>
"""
# GSettings' writes; the shell's own notification server (org.freedesktop.Notifications).
ACTIVATED_SERVICES = ("ca.desrt.dconf.service", "org.gnome.Shell.Notifications.service")

# Before the shell starts. No animations: the overview hides at once and
# windows map without zooming in, so screenshots show settled frames. No hot
# corner: a pointer sent to (0, 0) would open the overview. No banners over
# the frames (the shell greets root with one); notifications() lists them.
SETTINGS = (
    ("org.gnome.desktop.interface", "enable-animations", "false"),
    ("org.gnome.desktop.interface", "enable-hot-corners", "false"),
    ("org.gnome.desktop.notifications", "show-banners", "false"),
    ("org.gnome.desktop.background", "picture-uri", "''"),
    ("org.gnome.desktop.background", "picture-uri-dark", "''"),
    ("org.gnome.desktop.background", "picture-options", "'none'"),
    ("org.gnome.desktop.background", "color-shading-type", "'solid'"),
    ("org.gnome.desktop.background", "primary-color", f"'{BACKGROUND}'"),
    ("org.gnome.desktop.session", "idle-delay", "uint32 0"),
    ("org.gnome.desktop.screensaver", "lock-enabled", "false"),
)

# Run as the namespace's first process: /tmp becomes the work folder's `tmp`,
# with the work folder itself bound back at its own path when it lies in /tmp.
NAMESPACE_SETUP = """\
set -e
work="$1"
if [ -n "$2" ]; then
  mount --bind "$work" "$work/tmp/$2"
fi
mount --rbind "$work/tmp" /tmp
echo ready
exec sleep infinity
"""


def shell_version():
    """GNOME Shell's (major, minor), from `gnome-shell --version` ("GNOME Shell 48.7")."""
    global _shell_version
    if _shell_version is None:
        out = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True,
                             timeout=30, check=True).stdout
        match = re.search(r"GNOME Shell (\d+)\.(\d+|[a-z]+)", out)
        if not match:
            raise RuntimeError(f"gnome-shell --version says no version: {out!r}")
        minor = match.group(2)
        _shell_version = (int(match.group(1)), int(minor) if minor.isdigit() else 0)
    return _shell_version


_shell_version = None


def extension_form(version=None):
    """The form of extension the shell takes: "legacy" (imports.*, init())
    on 43 and 44, "module" (an ES module's default export) from 45."""
    major = (version or shell_version())[0]
    return "legacy" if major < 45 else "module"


def program_extension():
    """The program's extension as the build lays out the form this shell takes."""
    binary = Path(os.environ.get("GLOWDECK_BINARY", "build/vexa-glowdeck"))
    return binary.parent / "gnome-extension" / extension_form()


def write_test_extension(folder, version=None):
    """Puts the test extension together in `folder` (made here): the logic in
    the wrapper of the shell's form, and metadata naming the shell's major
    version."""
    version = version or shell_version()
    form = extension_form(version)
    wrapper = (TEST_EXTENSION_SOURCE / f"extension.{form}.js").read_text()
    marker = "// @LOGIC@\n"
    if wrapper.count(marker) != 1:
        raise ValueError(f"extension.{form}.js must hold the line {marker!r} once")
    logic = (TEST_EXTENSION_SOURCE / "logic.js").read_text()
    metadata = json.loads((TEST_EXTENSION_SOURCE / "metadata.json").read_text())
    metadata["shell-version"] = [str(version[0])]
    folder = Path(folder)
    folder.mkdir(parents=True)
    (folder / "extension.js").write_text(wrapper.replace(marker, logic))
    (folder / "metadata.json").write_text(json.dumps(metadata, indent=2) + "\n")
    return folder


def namespace_hint():
    """Why `unshare --propagation private` may fail here, as far as can be told."""
    if os.geteuid() != 0:
        return "unshare needs root or CAP_SYS_ADMIN"
    with open("/proc/self/mountinfo") as f:
        if not any(line.split()[4] == "/" for line in f):
            # A chroot: its "/" is no mount point, so its propagation cannot be
            # changed. tools/release-root.sh runs a tree rooted at a mount.
            return ("'/' is not a mount point here, as in a chroot; run the tests in a mount "
                    "namespace rooted at the tree, as tools/release-root.sh does")
    return "unshare needs CAP_SYS_ADMIN, which this container may not give"


def extension_uuid(folder):
    """The uuid in an extension folder's metadata.json (a clear error when there is none)."""
    metadata = Path(folder) / "metadata.json"
    try:
        uuid = json.loads(metadata.read_text())["uuid"]
    except FileNotFoundError:
        raise ValueError(f"{folder} is no GNOME Shell extension: it has no metadata.json") from None
    except (ValueError, KeyError, TypeError) as e:
        raise ValueError(f"{metadata} names no uuid: {e!r}") from None
    if not isinstance(uuid, str) or not uuid or "/" in uuid or uuid.startswith("."):
        raise ValueError(f"{metadata} has an unusable uuid: {uuid!r}")
    return uuid


class LinkedXDisplay(XDisplaySockets):
    """A display number of the Xvfb desktops' range for an X server listening
    elsewhere: its lock file, and as its socket a hard link to the server's
    (a link reaches the same socket; no abstract socket, so clients go on to
    the path)."""

    def __init__(self, server_socket):
        self.number = None
        self.sockets = []
        self._abstract = None
        for n in DISPLAY_RANGE:
            if not (_display_free(n) and self._lock(n)):
                continue
            path = self.SOCKET_DIR / f"X{n}"
            try:
                if not self.SOCKET_DIR.is_dir():
                    self.SOCKET_DIR.mkdir(exist_ok=True)
                    self.SOCKET_DIR.chmod(0o1777)
                path.unlink(missing_ok=True)  # left by a server that ended: the lock is ours
                os.link(server_socket, path)
            except OSError as e:
                self._unlock(n)
                raise RuntimeError(f"cannot link Xwayland's socket {server_socket} as {path} "
                                   f"(the work folder must be on the file system of "
                                   f"{self.SOCKET_DIR}): {e}") from None
            self._hold_abstract_name(n)
            self.number = n
            return
        raise RuntimeError(f"no free X display in :{DISPLAY_RANGE.start}..:{DISPLAY_RANGE.stop - 1}")

    def _hold_abstract_name(self, n):
        """Binds display n's abstract socket name without listening on it: an
        X server of another system with this network namespace (another
        release's tests) cannot take the number, and our clients, refused
        there, go on to the path."""
        self._abstract = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            self._abstract.bind(f"\0/tmp/.X11-unix/X{n}")
        except OSError:  # taken since the check: the lock and path still hold it here
            self._abstract.close()
            self._abstract = None

    def close(self):
        if self._abstract is not None:
            self._abstract.close()
            self._abstract = None
        super().close()


def _gvariant_strings(values):
    return "[" + ", ".join(GLib.Variant("s", v).print_(False) for v in values) + "]"


class Frame:
    """One screenshot, decoded from the PNG the shell wrote."""

    def __init__(self, png):
        self.png_bytes = png
        loader = GdkPixbuf.PixbufLoader.new_with_type("png")
        loader.write(png)
        loader.close()
        pixbuf = loader.get_pixbuf()
        self.width, self.height = pixbuf.get_width(), pixbuf.get_height()
        self.stride, self.channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
        self.data = pixbuf.get_pixels()

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"({x},{y}) lies outside the {self.width}x{self.height} screenshot")
        i = y * self.stride + x * self.channels
        return tuple(self.data[i:i + 3])

    def png(self):
        return self.png_bytes


class Input:
    """The test extension's virtual pointer and keyboard; the names of
    kwin_fake_input.FakeInput and wayland_pointer.VirtualPointer.

    Keys and buttons take evdev codes, as on the other test desktops.
    """

    def __init__(self, call):
        self._call = call
        self._holds = []

    def move(self, x, y):
        """Moves the pointer to (x, y) of the desktop; returns once it is there
        and gives where it landed."""
        return self._call("PointerMove", GLib.Variant("(dd)", (x, y)), "(ii)")

    def position(self):
        """The pointer and the modifier and button mask, as the shell sees them."""
        return self._call("Pointer", None, "(iiu)")

    def button(self, code, down):
        self._call("PointerButton", GLib.Variant("(ub)", (code, down)))

    def click(self, x, y, hold=0.1):
        # From a pixel aside: mutter has been seen to give a window mapped
        # under a still pointer no clicks until the pointer moved.
        self.move(x + 1 if x + 1 < WIDTH else x - 1, y)
        self.move(x, y)
        time.sleep(0.05)
        self.button(BTN_LEFT, True)
        time.sleep(hold)
        self.button(BTN_LEFT, False)

    def key(self, code, down):
        self._call("Key", GLib.Variant("(ub)", (code, down)))

    def tap(self, name, hold=0.02):
        code = key_code(name)
        self.key(code, True)
        time.sleep(hold)
        self.key(code, False)

    def hold(self, name, seconds):
        """Presses `name` now and releases it `seconds` later, in the background."""
        code = key_code(name)
        self.key(code, True)
        timer = threading.Timer(seconds, self.key, (code, False))
        timer.daemon = True
        timer.start()
        self._holds.append(timer)
        return KeyHold(timer)

    def type_text(self, text, delay=0.06):
        """Types `text` key by key (US layout), `delay` seconds apart."""
        for char in text:
            shifted, name = _char_key(char)
            code = key_code(name)
            if shifted:
                self.key(KEY_LEFTSHIFT, True)
            self.key(code, True)
            self.key(code, False)
            if shifted:
                self.key(KEY_LEFTSHIFT, False)
            time.sleep(delay)

    def close(self):
        for timer in self._holds:
            if timer.is_alive():
                timer.cancel()
                timer.function(*timer.args)  # no key stays down in the shell
        self._holds.clear()


class GnomeSession:
    def __init__(self, a11y=False, extensions=(), enabled=(), monitors=1, program_extension=False):
        """`extensions`: extension folders to install for the session's user;
        `program_extension`: installs the program's extension too, in the form
        the shell takes, as the package lays it out; `enabled`: the uuids
        enabled when the shell starts (any installed, the system's included);
        `monitors`: how many WIDTH x HEIGHT monitors, side by side, the first
        primary."""
        self.workdir = Path(tempfile.mkdtemp(prefix="glowdeck-gnome-"))
        self.extension_folders = [Path(folder) for folder in extensions]
        self.program_extension = program_extension
        self.enabled = list(enabled)
        self.procs = []
        self.env = None
        self.pointer = self.input = None
        self.bus = None
        self.a11y = a11y
        self.a11y_address = None
        self._namespace = None
        self._namespace_id = None
        self._shell = None
        self.x_display = None  # the LinkedXDisplay while Xwayland's display is ours
        self._frames = 0
        self.monitors = monitors
        self._shell_log = LogReader(self.workdir / "gnome-shell.log")
        self._program_logs = {}

    def start(self):
        try:
            return self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        work = self.workdir
        runtime = work / "runtime"
        runtime.mkdir(mode=0o700)
        home = work / "home"
        self.env = env = self._session_env(runtime, home)
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            Path(env[name]).mkdir(parents=True, exist_ok=True)
        self._install_extensions(Path(env["XDG_DATA_HOME"]) / "gnome-shell" / "extensions")
        self._enter_namespace()

        system_bus = work / "system-bus"
        (work / "system-bus.conf").write_text(SYSTEM_BUS_CONFIG.format(socket=system_bus))
        self._start_proc("system-bus", ["dbus-daemon", "--config-file", str(work / "system-bus.conf"),
                                        "--nofork", "--nopidfile"], env, inside=True)
        session_bus = work / "session-bus"
        services = work / "services"
        services.mkdir()
        for service in ACTIVATED_SERVICES:
            shutil.copy(Path("/usr/share/dbus-1/services") / service, services)
        (work / "session-bus.conf").write_text(
            SESSION_BUS_CONFIG.format(socket=session_bus, services=services))
        env.update(DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={system_bus}",
                   DBUS_SESSION_BUS_ADDRESS=f"unix:path={session_bus}")
        # Services it activates take its environment: start it with the session's.
        self._start_proc("session-bus", ["dbus-daemon", "--config-file",
                                         str(work / "session-bus.conf"), "--nofork", "--nopidfile"],
                         env, inside=True)
        for path in (system_bus, session_bus):
            wait_until(lambda: self._accepts(path), 10, f"the bus at {path}")
        self.bus = Gio.DBusConnection.new_for_address_sync(env["DBUS_SESSION_BUS_ADDRESS"],
                                                           _BUS_FLAGS, None, None)
        self._write_settings([extension_uuid(TEST_EXTENSION_SOURCE), *self.enabled])
        if self.a11y:
            self._start_proc("at-spi-bus-launcher", [A11Y_BUS_LAUNCHER, "--launch-immediately"],
                             env, inside=True)
            self.a11y_address = wait_until(lambda: a11y.bus_address(env["DBUS_SESSION_BUS_ADDRESS"]),
                                           15, "the accessibility bus")

        # The shell finds ibus-daemon through its PATH: a stand-in that ends at once.
        shims = work / "shims"
        shims.mkdir()
        (shims / "ibus-daemon").write_text("#!/bin/sh\nexit 0\n")
        (shims / "ibus-daemon").chmod(0o755)
        shell_env = dict(env, PATH=f"{shims}:{env.get('PATH', '/usr/bin:/bin')}")
        self._shell = self._start_proc(
            "gnome-shell", ["gnome-shell", "--headless", "--wayland",
                            *["--virtual-monitor", f"{WIDTH}x{HEIGHT}"] * self.monitors,
                            "--wayland-display", SOCKET], shell_env,
            inside=True)
        wait_until(lambda: self._name_owned(TEST_BUS_NAME), START_TIMEOUT_S,
                   "GNOME Shell to start and the test extension to hide the overview")
        self._take_displays()
        self.input = self.pointer = Input(self._call)
        self.input.move(WIDTH // 2, HEIGHT // 2)
        return self

    def _session_env(self, runtime, home):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                            "DBUS_SYSTEM_BUS_ADDRESS", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                            "XDG_CACHE_HOME", "SESSION_MANAGER", "GDK_BACKEND", "QT_QPA_PLATFORM",
                            "DESKTOP_SESSION", "XDG_SESSION_DESKTOP", "XDG_SESSION_ID",
                            "XDG_SEAT", "XDG_VTNR", "GNOME_SETUP_DISPLAY")}
        # One home for the shell and the session's programs, as after a login:
        # gsettings run with this environment changes what the shell reads.
        env.update(XDG_RUNTIME_DIR=str(runtime), HOME=str(home),
                   XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"),
                   XDG_CACHE_HOME=str(home / ".cache"), XDG_SESSION_TYPE="wayland",
                   XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_DESKTOP="gnome",
                   DESKTOP_SESSION="gnome", LANG=os.environ.get("LANG", "C.UTF-8"))
        if not self.a11y:
            env["NO_AT_BRIDGE"] = "1"
        return env

    def _install_extensions(self, root):
        """Copies the test extension and each of `extensions` to <root>/<uuid>."""
        root.mkdir(parents=True)
        uuids = []
        folders = [write_test_extension(self.workdir / "test-extension"), *self.extension_folders]
        if self.program_extension:
            folders.append(program_extension())
        for folder in folders:
            uuid = extension_uuid(folder)
            if uuid in uuids:
                raise ValueError(f"two extensions to install have the uuid {uuid}")
            shutil.copytree(folder, root / uuid)
            uuids.append(uuid)

    def _enter_namespace(self):
        tmp = self.workdir / "tmp"
        (tmp / ".X11-unix").mkdir(parents=True)
        for path in (tmp, tmp / ".X11-unix"):
            path.chmod(0o1777)
        inside_tmp = ""
        try:
            inside_tmp = str(self.workdir.relative_to("/tmp"))
            (tmp / inside_tmp).mkdir(parents=True)
        except ValueError:  # the work folder lies elsewhere: it stays in view
            pass
        out = self.workdir / "namespace.out"
        self._namespace = self._start_proc(
            "namespace", ["unshare", "--mount", "--net", "--propagation", "private", "--",
                          "setpriv", "--pdeathsig", "TERM",
                          "sh", "-c", NAMESPACE_SETUP, "sh", str(self.workdir), inside_tmp],
            self.env, stdout=open(out, "wb"))

        def ready():
            if not self._namespace.running():
                log = (self.workdir / "namespace.log").read_text(errors="replace")
                raise RuntimeError(f"the private namespace could not be made ({namespace_hint()}):\n{log}")
            return "ready" in out.read_text()

        wait_until(ready, 10, "the private namespace")
        self._namespace_id = os.stat(f"/proc/{self._namespace.pid}/ns/mnt")

    def _inside(self, argv):
        # Ended with the test process even when it is killed before stop().
        return ["nsenter", f"--target={self._namespace.pid}", "--mount", "--net",
                f"--wd={self.workdir}", "--", "setpriv", "--pdeathsig", "TERM", *argv]

    def _start_proc(self, name, argv, env, stdout=None, inside=False):
        log = open(self.workdir / f"{name}.log", "ab")
        proc = Proc(name, self._inside(argv) if inside else argv, env, stdout=stdout or log,
                    stderr=log)
        self.procs.append(proc)
        return proc

    @staticmethod
    def _accepts(path):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            try:
                s.connect(str(path))
                return True
            except OSError:
                return False

    def _write_settings(self, enabled):
        settings = [*SETTINGS, ("org.gnome.shell", "enabled-extensions", _gvariant_strings(enabled))]
        with open(self.workdir / "gsettings.log", "ab") as log:
            for schema, key, value in settings:
                subprocess.run(["gsettings", "set", schema, key, value], env=self.env, check=True,
                               stdout=log, stderr=log, timeout=30)

    def _take_displays(self):
        """Fills in the environment with the shell's Wayland and X displays."""
        shell = self._call("Environment", None, "(a{ss})")[0]
        public = shell.get("DISPLAY", "")
        if not public.startswith(":") or not shell.get("WAYLAND_DISPLAY"):
            raise RuntimeError(f"GNOME Shell runs without Xwayland or Wayland: {shell}")
        number = public[1:].split(".")[0]
        x_socket = self.workdir / "tmp" / ".X11-unix" / f"X{number}"
        wait_until(lambda: self._accepts(x_socket), 20, f"Xwayland's socket {x_socket}")
        self.x_display = LinkedXDisplay(x_socket)
        self.env.update(WAYLAND_DISPLAY=shell["WAYLAND_DISPLAY"], DISPLAY=self.x_display.name)
        if shell.get("XAUTHORITY"):
            self.env["XAUTHORITY"] = shell["XAUTHORITY"]

    def _check_shell_runs(self):
        if self._shell is not None and not self._shell.running():
            log = (self.workdir / "gnome-shell.log").read_text(errors="replace")[-3000:]
            raise RuntimeError(f"GNOME Shell exited with {self._shell.returncode()}:\n{log}")

    def _name_owned(self, name):
        self._check_shell_runs()
        (owned,) = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "NameHasOwner",
                                      GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                      Gio.DBusCallFlags.NONE, 5000, None).unpack()
        return owned

    def _call(self, method, args=None, reply=None):
        result = self.bus.call_sync(TEST_BUS_NAME, TEST_PATH, TEST_INTERFACE, method, args,
                                    GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
        return result.unpack() if reply else None

    def processes(self):
        """The ids of the desktop's live processes: the shell, Xwayland, the
        buses and the services they started."""
        if self._namespace_id is None:
            return []
        return _processes_in((self._namespace_id.st_dev, self._namespace_id.st_ino))

    # -- extensions --------------------------------------------------------

    def extension_state(self, uuid):
        """The shell's state of an extension (1 enabled, 2 disabled, 3 error,
        4 out of date, 6 initialized), or None when the shell does not know it."""
        (info,) = self.bus.call_sync("org.gnome.Shell", "/org/gnome/Shell",
                                     "org.gnome.Shell.Extensions", "GetExtensionInfo",
                                     GLib.Variant("(s)", (uuid,)), GLib.VariantType("(a{sv})"),
                                     Gio.DBusCallFlags.NONE, 10000, None).unpack()
        return int(info["state"]) if "state" in info else None

    def set_extension_enabled(self, uuid, enabled):
        """Enables or disables an installed extension, as the Extensions app does."""
        (ok,) = self.bus.call_sync("org.gnome.Shell", "/org/gnome/Shell",
                                   "org.gnome.Shell.Extensions",
                                   "EnableExtension" if enabled else "DisableExtension",
                                   GLib.Variant("(s)", (uuid,)), GLib.VariantType("(b)"),
                                   Gio.DBusCallFlags.NONE, 10000, None).unpack()
        if not ok:
            raise RuntimeError(f"GNOME Shell refused to {'en' if enabled else 'dis'}able {uuid}")

    def make_primary(self, index):
        """Makes monitor `index` (0 first) the primary one, the monitors kept side by side."""
        call = lambda method, args=None: self.bus.call_sync(  # noqa: E731
            "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
            "org.gnome.Mutter.DisplayConfig", method, args, None, Gio.DBusCallFlags.NONE, 10000,
            None)
        serial, monitors, logical, _props = call("GetCurrentState").unpack()
        layout = []
        for x, y, scale, transform, _primary, specs, _ in logical:
            connector = specs[0][0]
            n = next(i for i, m in enumerate(monitors) if m[0][0] == connector)
            mode = next(mode[0] for mode in monitors[n][1] if mode[6].get("is-current"))
            layout.append((x, y, scale, transform, n == index, [(connector, mode, {})]))
        call("ApplyMonitorsConfig", GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})",
                                                 (serial, 1, layout, {})))

    def focus_window(self):
        """The title of the window the shell gives the keyboard, or ''."""
        return self._call("FocusWindow", None, "(s)")[0]

    def accelerator_free(self, accelerator):
        """Whether no program holds `accelerator` ("F1") as a shortcut of the shell."""
        return self._call("AcceleratorFree", GLib.Variant("(s)", (accelerator,)), "(b)")[0]

    def cursor(self):
        """The cursor's size and hot spot, which tell its shape apart."""
        return self._call("Cursor", None, "(s)")[0]

    def notifications(self):
        """(source, title, body) of each notification the shell received, oldest first."""
        return [tuple(n) for n in self._call("Notifications", None, "(a(sss))")[0]]

    # -- during tests -----------------------------------------------------

    def log_faults(self, programs):
        """What went wrong of ours since the previous look: JavaScript errors
        naming the program's extension in the shell's log, timed-out calls in
        the logs of `programs` (the program's, started on this desktop)."""
        faults = js_errors_naming(self._shell_log.new_text(), "glowdeck@vexa.com")
        return faults + program_faults(programs, self._program_logs)

    def frame(self):
        """The whole desktop as the shell paints it, cursor left out."""
        self._frames += 1
        path = self.workdir / f"frame-{self._frames % 2}.png"
        self._call("Screenshot", GLib.Variant("(s)", (str(path),)))
        return Frame(path.read_bytes())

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
        """Set while the shell runs (the artifacts on failure look for it)."""
        return self.env.get("WAYLAND_DISPLAY") if self.input is not None else None

    def screenshot(self, path):
        self.save_frame(path)

    def save_frame(self, path):
        Path(path).write_bytes(self.frame().png())

    def stop(self):
        if self.input is not None:
            try:
                self.input.close()
            except GLib.Error:  # the shell is gone: its keys with it
                pass
        self.input = self.pointer = None
        if self.bus is not None:
            try:
                self.bus.close_sync(None)
            except GLib.Error:
                pass
            self.bus = None
        if self._shell is not None:  # first and alone: it ends its Xwayland itself
            self._shell.stop()
            self._shell = None
        self._end_namespace()
        for proc in reversed(self.procs):
            if proc.wait(2) is None:  # not in the namespace after all
                proc.stop()
        self.procs.clear()
        if self.x_display is not None:
            self.x_display.close()
            self.x_display = None
        shutil.rmtree(self.workdir, ignore_errors=True)

    def _end_namespace(self):
        """Ends every process in the namespace: the buses, the services they
        started (which left their process groups), the namespace's holder;
        the namespace and its mounts end with them. Activated services end as
        children of the machine's init, which may take a while to reap them:
        only live processes are waited for."""
        if self._namespace_id is None:
            return
        ns = (self._namespace_id.st_dev, self._namespace_id.st_ino)
        for sig, wait_s in ((signal.SIGTERM, 3.0), (signal.SIGKILL, 2.0)):
            left = _processes_in(ns)
            for pid in left:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + wait_s
            while left and time.monotonic() < deadline:
                time.sleep(0.02)
                for proc in self.procs:  # our children end as zombies until polled
                    proc.returncode()
                left = _processes_in(ns)
            if not left:
                break
        self._namespace_id = None


def _processes_in(mount_ns):
    """The live processes of a mount namespace (a zombie's namespace cannot be read)."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                st = os.stat(f"/proc/{entry}/ns/mnt")
            except OSError:  # ended meanwhile
                continue
            if (st.st_dev, st.st_ino) == mount_ns:
                pids.append(int(entry))
    return pids


def start_on_gnome(launcher):
    """Starts the program on the GNOME desktop; returns once it runs with its
    windows on Xwayland."""
    program = launcher.start(wait=False)
    program.wait_log(r"session: GNOME on Wayland, windows on Xwayland")
    program.wait_log(r"keyboard thread up")
    return program
