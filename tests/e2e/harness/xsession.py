"""A private X desktop for one group of tests.

Xvfb at 1920 x 1080 on a free display of our range, a private session bus,
openbox, picom (xrender, no shadows, no fading, the whole screen repainted on
every change), the background colour set with hsetroot after the window
manager, optionally an XEmbed tray (trayer), and optionally the accessibility
bus with the toolkits' bridges to it on, as on a desktop with a screen reader.
Without it GTK programs keep their bridge off (NO_AT_BRIDGE). Each step is
waited for by what it changes on the server, never by a fixed sleep.
"""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
from pathlib import Path

from Xlib import display as xdisplay
from Xlib import error as xerror

from . import a11y
from .procs import Proc, wait_until
from .screen import Screen, hex_rgb, near
from .windows import Windows
from .xinput import Input

DISPLAY_RANGE = range(40, 60)
A11Y_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
WIDTH, HEIGHT = 1920, 1080
BACKGROUND = "#2060c0"
BACKGROUND_RGB = hex_rgb(BACKGROUND)


def _abstract_socket_taken(n):
    """Whether display n's abstract socket name, which clients try before the
    path, is bound: by a server of a system with another /tmp (a Debian
    release entered by tools/release-root.sh) but this network namespace."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.bind(f"\0/tmp/.X11-unix/X{n}")
            return False
        except OSError:
            return True


def _display_free(n):
    """No server holds display n. A lock left by a server that died without
    cleaning up (a killed run, a rebooted machine) does not count: Xvfb
    replaces a stale lock and its socket itself."""
    if _abstract_socket_taken(n):
        return False
    try:
        owner = int(Path(f"/tmp/.X{n}-lock").read_text().strip())
    except FileNotFoundError:
        return not os.path.exists(f"/tmp/.X11-unix/X{n}")
    except (ValueError, OSError):
        return False
    try:
        os.kill(owner, 0)
    except ProcessLookupError:
        return True
    except PermissionError:
        pass
    return False


def _connect(name):
    try:
        return xdisplay.Display(name)
    except (xerror.DisplayError, ConnectionError, OSError):
        return None


class XSession:
    def __init__(self, primary=True, tray=False, compositor=True, a11y=False, workdir=None):
        self.primary = primary
        self.want_tray = tray
        self.want_compositor = compositor
        self.compositor = None
        self.a11y = a11y
        self.workdir = Path(workdir or tempfile.mkdtemp(prefix="glowdeck-x-"))
        self.procs = []
        self.display_name = None
        self.display = None
        self.tray = None
        self.env = None
        self.a11y_address = None

    # -- start-up ---------------------------------------------------------

    def start(self):
        try:
            return self._start_all()
        except BaseException:
            self.stop(keep_workdir=True)
            raise

    def _start_all(self):
        self._start_xvfb()
        self.env = self._base_env()
        self._start_bus()
        if self.a11y:
            self._start_a11y_bus()
        if self.primary:
            self._make_primary()
        self._start("openbox", ["openbox", "--sm-disable", "--config-file", self._openbox_config()])
        wait_until(lambda: self.windows.root.get_full_property(
            self.windows.atom("_NET_SUPPORTING_WM_CHECK"), 0), 15, "openbox to manage the screen")
        if self.want_compositor:
            self.start_compositor()
        subprocess.run(["hsetroot", "-solid", BACKGROUND], env=self.env, check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.screen.wait_pixel(WIDTH // 2, HEIGHT // 2, BACKGROUND_RGB, tol=2, timeout=15)
        if self.want_tray:
            self.start_tray()
        return self

    def _start(self, name, argv, env=None, stdout=None):
        log = open(self.workdir / f"{name}.log", "ab")
        proc = Proc(name, argv, env or self.env, stdout=stdout or log, stderr=log)
        self.procs.append(proc)
        return proc

    def _openbox_config(self):
        """Debian's openbox configuration without the desktop's mouse menus.

        The overlay lets clicks through to the root window, where openbox would
        open its root menu on a right click and its window list on a middle
        click, covering the very pixels a test reads.
        """
        text = Path("/etc/xdg/openbox/rc.xml").read_text()
        text, count = re.subn(r'(<context name="Root">).*?(</context>)', r"\1\2", text, flags=re.S)
        assert count == 1, "unexpected openbox rc.xml"
        path = self.workdir / "openbox-rc.xml"
        path.write_text(text)
        return str(path)

    def _start_xvfb(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for n in DISPLAY_RANGE:
            if not _display_free(n):
                continue
            name = f":{n}"
            log = open(self.workdir / "xvfb.log", "ab")
            proc = Proc("Xvfb", ["Xvfb", name, "-screen", "0", f"{WIDTH}x{HEIGHT}x24",
                                 "+extension", "RANDR", "-nolisten", "tcp", "-noreset"],
                        env, stdout=log, stderr=log)
            deadline = time.monotonic() + 15
            conn = None
            while time.monotonic() < deadline and proc.running():
                conn = _connect(name)
                if conn is not None:
                    break
                time.sleep(0.05)
            if conn is None:
                proc.stop()
                continue  # lost a race for this display number: try the next one
            self.procs.append(proc)
            self.display_name = name
            self.display = conn
            self.windows = Windows(conn)
            self.screen = Screen(conn)
            self.input = Input(conn)
            return
        raise RuntimeError(f"no free X display in :{DISPLAY_RANGE.start}..:{DISPLAY_RANGE.stop - 1}")

    def _base_env(self):
        home = self.workdir / "session-home"
        runtime = self.workdir / "runtime"
        for d in (home, runtime):
            d.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                            "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                            "XDG_RUNTIME_DIR", "SESSION_MANAGER", "DESKTOP_AUTOSTART_ID",
                            "XDG_SESSION_TYPE")}
        env.update(DISPLAY=self.display_name, HOME=str(home), XDG_RUNTIME_DIR=str(runtime),
                   XDG_CONFIG_HOME=str(home / ".config"), XDG_CACHE_HOME=str(home / ".cache"),
                   XDG_DATA_HOME=str(home / ".local/share"), GDK_BACKEND="x11",
                   LANG=os.environ.get("LANG", "C.UTF-8"))
        if not self.a11y:
            env["NO_AT_BRIDGE"] = "1"
        return env

    def _start_bus(self):
        out = self.workdir / "dbus.address"
        with open(out, "wb") as f:
            self._start("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--print-address=1"], stdout=f)
        address = wait_until(lambda: out.read_text().strip(), 10, "the session bus address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address.splitlines()[0]

    def _start_a11y_bus(self):
        """The accessibility bus and its registry, found by toolkits through the session bus."""
        self._start("at-spi-bus-launcher", [A11Y_BUS_LAUNCHER, "--launch-immediately"])
        self.a11y_address = wait_until(lambda: a11y.bus_address(self.env["DBUS_SESSION_BUS_ADDRESS"]),
                                       15, "the accessibility bus")

    def a11y_bus_pid(self):
        """The process id of the accessibility bus's daemon, which its launcher started."""
        launcher = next(proc for proc in self.procs if proc.name == "at-spi-bus-launcher")
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if (os.getpgid(int(entry)) == launcher.pid
                        and os.path.basename(os.readlink(f"/proc/{entry}/exe")).startswith("dbus-")):
                    return int(entry)
            except OSError:  # ended meanwhile
                continue
        raise AssertionError("the accessibility bus launcher runs no bus daemon")

    def _make_primary(self):
        query = subprocess.run(["xrandr", "--query"], env=self.env, capture_output=True, text=True,
                               timeout=20, check=True).stdout
        output = re.search(r"^(\S+) connected", query, re.M).group(1)
        subprocess.run(["xrandr", "--output", output, "--primary"], env=self.env, check=True, timeout=20)
        query = subprocess.run(["xrandr", "--query"], env=self.env, capture_output=True, text=True,
                               timeout=20, check=True).stdout
        assert re.search(rf"^{re.escape(output)} connected primary", query, re.M), query

    def start_compositor(self):
        """picom (xrender, no shadows, no fading), waited for by its selection.

        It repaints the whole screen on every change (--no-use-damage): picom
        12 (Debian 13), repainting only the damaged parts, shows the bare
        background in place of a window that stays unchanged while a
        translucent window beneath it redraws (any window over the overlay
        once the pointer moves), though the window's own pixels are right.
        """
        self.compositor = self._start("picom", ["picom", "--backend", "xrender", "--config",
                                                "/dev/null", "--no-fading-openclose",
                                                "--no-use-damage"])
        wait_until(lambda: self.windows.selection_owner("_NET_WM_CM_S0"), 15,
                   "picom to own the compositing selection")

    def stop_compositor(self):
        self.compositor.stop()
        self.procs.remove(self.compositor)
        self.compositor = None
        wait_until(lambda: not self.windows.selection_owner("_NET_WM_CM_S0"), 15,
                   "the compositing selection to be released")

    def start_tray(self):
        """An XEmbed system tray at the top right, sized by its icons."""
        self._start("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                               "--height", "32", "--heighttype", "pixel", "--transparent", "false",
                               "--tint", "0x303030", "--SetDockType", "true", "--expand", "false",
                               "--margin", "0", "--distance", "0"])
        wait_until(lambda: self.windows.selection_owner("_NET_SYSTEM_TRAY_S0"), 15,
                   "trayer to own the system tray selection")
        self.tray = True

    # -- during tests -----------------------------------------------------

    def background_at(self, x, y, tol=6):
        return near(self.screen.pixel(x, y), BACKGROUND_RGB, tol)

    def screenshot(self, path):
        self.screen.save(path, self.env)

    def tray_icons(self):
        """The XEmbed icons that trayer holds."""
        owner = self.windows.selection_owner("_NET_SYSTEM_TRAY_S0")
        icons = []
        for panel in self.windows.top_level_by_class("trayer") or [owner]:
            icons.extend(self.windows.find_embedded(panel))
        return icons

    # -- teardown ---------------------------------------------------------

    def stop(self, keep_workdir=False):
        if self.display is not None:
            try:
                self.display.close()
            except Exception:  # the server is gone already
                pass
            self.display = None
        for proc in reversed(self.procs):
            proc.stop()
        self.procs.clear()
        if not keep_workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)

