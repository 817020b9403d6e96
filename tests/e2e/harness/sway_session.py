"""A headless sway desktop for the end-to-end tests: software rendering, no
input devices but a virtual pointer of the test's own and wtype for keys, no
Xwayland, screenshots through grim.

sway refuses to run as root, so as root it runs as an unprivileged user of
its own (created once); the program and the test's clients still connect as
root.
"""

import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

from . import a11y
from .wayland_target import wait_pixel
from .procs import Proc, wait_until
from .xsession import A11Y_BUS_LAUNCHER
from .wayland_pointer import VirtualPointer

USER = "glowdeck-test"
WIDTH, HEIGHT = 1280, 720  # wlroots' headless output
BACKGROUND = "#2060c0"
BINDINGS = "\n".join(
    f"bindsym F{n} nop vexa-glowdeck F{n} press\n"
    f"bindsym --release F{n} nop vexa-glowdeck F{n} release" for n in range(1, 7))


def _sway_user():
    """The uid and gid sway runs as: an unprivileged user when the test is root."""
    if os.geteuid() != 0:
        return os.geteuid(), os.getegid()
    try:
        entry = pwd.getpwnam(USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        USER], check=True, capture_output=True, timeout=30)
        entry = pwd.getpwnam(USER)
    return entry.pw_uid, entry.pw_gid


class Frame:
    """One screenshot (binary PPM from grim)."""

    def __init__(self, data):
        magic, size, maxval, self.pixels = data.split(b"\n", 3)
        assert magic == b"P6" and maxval == b"255", magic
        self.width, self.height = map(int, size.split())

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


class SwaySession:
    def __init__(self, a11y=False):
        self.workdir = Path(tempfile.mkdtemp(prefix="glowdeck-sway-"))
        self.procs = []
        self.env = None
        self.pointer = None
        self.a11y = a11y
        self.a11y_address = None

    def start(self):
        try:
            return self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        uid, gid = _sway_user()
        runtime = self.workdir / "runtime"
        runtime.mkdir(mode=0o700)
        config = self.workdir / "sway.config"
        config.write_text(f"xwayland disable\noutput * bg {BACKGROUND} solid_color\n"
                          f"default_border none\n{BINDINGS}\n")
        for path in (self.workdir, runtime, config):
            os.chown(path, uid, gid)
        sway_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.workdir),
                    "XDG_RUNTIME_DIR": str(runtime), "WLR_BACKENDS": "headless",
                    "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman",
                    "WLR_HEADLESS_OUTPUTS": "1"}
        argv = ["sway", "-c", str(config)]
        if os.geteuid() == 0:
            argv = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", *argv]
        self._start_proc("sway", argv, sway_env)
        display = wait_until(lambda: next((p.name for p in runtime.glob("wayland-*")
                                           if not p.name.endswith(".lock")), None),
                             20, "sway's Wayland socket")
        swaysock = wait_until(lambda: next(iter(runtime.glob("sway-ipc.*.sock")), None), 20,
                              "sway's IPC socket")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                            "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                            "SESSION_MANAGER", "GDK_BACKEND")}
        home = self.workdir / "session-home"
        home.mkdir()
        env.update(WAYLAND_DISPLAY=display, XDG_RUNTIME_DIR=str(runtime), SWAYSOCK=str(swaysock),
                   XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="sway", HOME=str(home),
                   LANG=os.environ.get("LANG", "C.UTF-8"))
        if not self.a11y:
            env["NO_AT_BRIDGE"] = "1"
        self.env = env
        self._start_bus()
        if self.a11y:
            self._start_proc("at-spi-bus-launcher", [A11Y_BUS_LAUNCHER, "--launch-immediately"],
                             self.env)
            self.a11y_address = wait_until(
                lambda: a11y.bus_address(self.env["DBUS_SESSION_BUS_ADDRESS"]), 15,
                "the accessibility bus")
        # Without a keyboard the seat has no focus; one idle wtype keeps one.
        self._start_proc("wtype-idle", ["wtype", "-s", "3600000"], self.env)
        self.pointer = VirtualPointer(str(runtime), display, WIDTH, HEIGHT)
        return self

    def _start_proc(self, name, argv, env, stdout=None):
        log = open(self.workdir / f"{name}.log", "ab")
        proc = Proc(name, argv, env, stdout=stdout or log, stderr=log)
        self.procs.append(proc)
        return proc

    def _start_bus(self):
        out = self.workdir / "dbus.address"
        with open(out, "wb") as f:
            self._start_proc("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                      "--print-address=1"], self.env, stdout=f)
        address = wait_until(lambda: out.read_text().strip(), 10, "the session bus address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address.splitlines()[0]

    # -- during tests -----------------------------------------------------

    def frame(self):
        data = subprocess.run(["grim", "-t", "ppm", "-"], env=self.env, capture_output=True,
                              check=True, timeout=20).stdout
        return Frame(data)

    def wait_pixel(self, x, y, predicate, what, timeout=10.0):
        return wait_pixel(self, x, y, predicate, what, timeout)

    def tap(self, key):
        subprocess.run(["wtype", "-k", key], env=self.env, check=True, timeout=10)

    def type_text(self, text, delay=0.06):
        subprocess.run(["wtype", "-d", str(int(delay * 1000)), text], env=self.env, check=True,
                       timeout=20)

    def hold(self, key, seconds):
        """Holds `key` down for `seconds` in the background; returns the process."""
        return subprocess.Popen(["wtype", "-P", key, "-s", str(int(seconds * 1000)), "-p", key],
                                env=self.env)

    @property
    def display(self):
        """Set while sway runs (the artifacts on failure look for it)."""
        return self.env.get("WAYLAND_DISPLAY") if self.env else None

    def screenshot(self, path):
        self.save_frame(path)

    def save_frame(self, path):
        with open(path, "wb") as f:
            f.write(subprocess.run(["grim", "-"], env=self.env, capture_output=True,
                                   timeout=20).stdout)

    def stop(self):
        if self.pointer is not None:
            self.pointer.close()
        for proc in reversed(self.procs):
            proc.stop()
        self.procs.clear()
        shutil.rmtree(self.workdir, ignore_errors=True)


def start_on_sway(launcher):
    """Starts the program on the sway desktop; returns once it runs as a native Wayland client."""
    program = launcher.start(wait=False)
    program.wait_log(r"session: Wayland with layer-shell, windows on Wayland")
    program.wait_log(r"keyboard thread up")
    return program
