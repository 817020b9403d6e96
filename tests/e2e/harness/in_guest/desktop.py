"""Inside the guest (run as root there): a sway desktop on real input devices.

A uinput keyboard and a uinput mouse (python3-evdev), seatd handing the seat
to the unprivileged user `glowdeck` (sway refuses root), sway on wlroots'
headless output with its libinput backend reading those devices, and a
session bus for the clients. `type_text`, `tap` and `click` write to the
devices, so what a client gets has gone through the kernel, udev, libinput
and the compositor like a real key or click.

sway adds devices that exist at its start only at the first input event, so
a test starts its client, waits for the client's window (`wait_window`), then
`wait_devices` (which nudges the mouse until sway lists both devices), and
only then types.
"""

import json
import os
import pwd
import subprocess
import time
from pathlib import Path

import evdev
from evdev import ecodes

USER = "glowdeck"
KEYBOARD_NAME = "glowdeck-guest-keyboard"
MOUSE_NAME = "glowdeck-guest-mouse"
SWAY_CONFIG = "xwayland disable\noutput * bg #2060c0 solid_color\ndefault_border none\n"
# The pause after each device event: sway and the clients run on an emulated CPU.
EVENT_GAP = 0.03
KEYS_BY_CHAR = {**{c: f"KEY_{c.upper()}" for c in "abcdefghijklmnopqrstuvwxyz0123456789"},
                " ": "KEY_SPACE", "\n": "KEY_ENTER", "-": "KEY_MINUS", ".": "KEY_DOT"}
BUTTONS = {"left": ecodes.BTN_LEFT, "right": ecodes.BTN_RIGHT, "middle": ecodes.BTN_MIDDLE}


class DesktopError(AssertionError):
    """The desktop did not come up, or did not do what was asked in time."""


def wait_until(condition, timeout, what, interval=0.1, between=None):
    """Polls `condition` until it gives something truthy and returns that;
    `between` runs before each new poll. `what` is a text, or a callable
    giving one when the time is up (to show what was last seen)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            text = what() if callable(what) else what
            raise DesktopError(f"timed out after {timeout:g} s waiting for {text}")
        time.sleep(interval)
        if between is not None:
            between()


def make_devices():
    """The uinput keyboard (every key up to KEY_MICMUTE) and mouse (three
    buttons, motion and a wheel), distinct to udev and libinput by name and product."""
    keyboard = evdev.UInput({ecodes.EV_KEY: list(range(ecodes.KEY_ESC, ecodes.KEY_MICMUTE + 1))},
                            name=KEYBOARD_NAME, vendor=0x1209, product=0x0001)
    mouse = evdev.UInput({ecodes.EV_KEY: list(BUTTONS.values()),
                          ecodes.EV_REL: [ecodes.REL_X, ecodes.REL_Y, ecodes.REL_WHEEL]},
                         name=MOUSE_NAME, vendor=0x1209, product=0x0002)
    # libinput takes a device once udev has tagged it (ID_INPUT_KEYBOARD, ID_INPUT_MOUSE).
    subprocess.run(["udevadm", "settle", "--timeout=20"], check=True, timeout=30)
    return keyboard, mouse


class Desktop:
    def __init__(self, logs=Path("/share/out/logs")):
        self.logs = logs
        self.user = pwd.getpwnam(USER)
        self.runtime = Path(f"/run/user/{self.user.pw_uid}")
        self.procs = []
        self.keyboard = self.mouse = None
        self.env = None
        self._last_seen = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.logs.mkdir(parents=True, exist_ok=True)
        if self.keyboard is None:
            self.keyboard, self.mouse = make_devices()
        self.runtime.mkdir(parents=True, mode=0o700, exist_ok=True)
        os.chown(self.runtime, self.user.pw_uid, self.user.pw_gid)
        home = Path(self.user.pw_dir)
        config = home / "sway.config"
        config.write_text(SWAY_CONFIG)
        self._start("seatd", ["seatd", "-g", USER, "-l", "info"], {"PATH": os.environ["PATH"]})
        wait_until(lambda: Path("/run/seatd.sock").exists(), 20, "seatd's socket")
        base = {"PATH": os.environ["PATH"], "HOME": str(home), "USER": USER,
                "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": str(self.runtime)}
        self._start("sway", ["sway", "-c", str(config)],
                    {**base, "WLR_BACKENDS": "headless,libinput", "WLR_LIBINPUT_NO_DEVICES": "1",
                     "WLR_RENDERER": "pixman", "LIBSEAT_BACKEND": "seatd",
                     "WLR_HEADLESS_OUTPUTS": "1"}, as_user=True)
        display = wait_until(lambda: next((p.name for p in self.runtime.glob("wayland-*")
                                           if not p.name.endswith(".lock")), None),
                             60, "sway's Wayland socket", between=self._check_alive)
        swaysock = wait_until(lambda: next(iter(self.runtime.glob("sway-ipc.*.sock")), None), 60,
                              "sway's IPC socket", between=self._check_alive)
        self.env = {**base, "WAYLAND_DISPLAY": display, "SWAYSOCK": str(swaysock),
                    "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "sway",
                    "GDK_BACKEND": "wayland",
                    # No GPU: GTK 4's GL renderer would run on an emulated llvmpipe.
                    "GSK_RENDERER": "cairo",
                    # No accessibility bus unless a test asks for one (GTK 3, GTK 4).
                    "NO_AT_BRIDGE": "1", "GTK_A11Y": "none"}
        address_file = self.logs / "dbus.address"
        with open(address_file, "wb") as out:
            self._start("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--print-address=1"], self.env, as_user=True, stdout=out)
        address = wait_until(lambda: address_file.read_text().strip(), 30,
                             "the session bus's address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address.splitlines()[0]
        return self

    def _start(self, name, argv, env, as_user=False, stdout=None):
        """Starts a process in its own session, its output in logs/NAME.log."""
        if as_user:
            argv = ["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}",
                    "--init-groups", *argv]
        log = open(self.logs / f"{name}.log", "ab")
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                stdout=stdout or log, stderr=log, start_new_session=True,
                                cwd=env.get("HOME", "/"))
        proc.log_name = name
        self.procs.append(proc)
        return proc

    def _check_alive(self):
        for proc in self.procs:
            if proc.poll() is not None:
                raise DesktopError(f"{proc.log_name} exited with {proc.returncode}; "
                                   f"see {self.logs / (proc.log_name + '.log')}")

    def start_client(self, name, argv, extra_env=None, stdout=None):
        """Starts a Wayland client as the desktop's user; its stderr goes to
        logs/NAME.log, its stdout to `stdout` (a file) or there too."""
        return self._start(name, argv, {**self.env, **(extra_env or {})}, as_user=True,
                           stdout=stdout)

    def stop_client(self, proc, timeout=10):
        _end_group(proc, timeout)
        if proc in self.procs:
            self.procs.remove(proc)

    # -- sway's view -------------------------------------------------------

    def swaymsg(self, kind):
        done = subprocess.run(["swaymsg", "-r", "-t", kind], env=self.env, capture_output=True,
                              timeout=30)
        if done.returncode != 0:
            raise DesktopError(f"swaymsg -t {kind} failed ({done.returncode}): "
                               f"{done.stderr.decode(errors='replace').strip()}")
        return json.loads(done.stdout)

    def swaymsg_command(self, command):
        done = subprocess.run(["swaymsg", command], env=self.env, capture_output=True, timeout=30)
        if done.returncode != 0:
            raise DesktopError(f"swaymsg {command!r} failed ({done.returncode}): "
                               f"{(done.stdout + done.stderr).decode(errors='replace').strip()}")

    def windows(self):
        """(app_id, focused) of every window sway shows."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and "app_id" in node:
                found.append((node["app_id"], bool(node.get("focused"))))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.swaymsg("get_tree"))
        return found

    def _poll_sway(self, read, test):
        """A poll of sway's state that a busy sway may not answer: swaymsg
        gives up after 3 s, which an emulated CPU can take while a client
        starts. Such a poll counts as "not yet"; the last answer or failure is kept."""
        try:
            self._last_seen = read()
        except DesktopError as e:
            self._last_seen = str(e)
            return False
        return test(self._last_seen)

    def wait_window(self, app_id, timeout=90):
        """Waits until a window of `app_id` is shown and has the focus."""
        wait_until(lambda: self._poll_sway(self.windows, lambda seen: (app_id, True) in seen),
                   timeout, lambda: f"a focused window of {app_id} (last seen: {self._last_seen})",
                   interval=0.3, between=self._check_alive)

    def input_names(self):
        return {device["name"] for device in self.swaymsg("get_inputs")}

    def wait_devices(self, timeout=60):
        """Waits until sway has taken both devices, nudging the mouse (and so
        moving the pointer into the window under it) until it has. Cheap once
        it has: one nudge and one look."""
        wanted = {KEYBOARD_NAME, MOUSE_NAME}

        def nudge_and_check():
            self._check_alive()
            self.nudge()
        self.nudge()
        wait_until(lambda: self._poll_sway(self.input_names, lambda seen: wanted <= seen),
                   timeout, lambda: f"sway to list {sorted(wanted)} (last seen: {self._last_seen})",
                   interval=0.5, between=nudge_and_check)

    # -- the devices -------------------------------------------------------

    def nudge(self):
        """A pointer motion there and back: an input event that moves nothing."""
        for dx in (1, -1):
            self.mouse.write(ecodes.EV_REL, ecodes.REL_X, dx)
            self.mouse.syn()
            time.sleep(EVENT_GAP)

    def tap(self, key):
        """Presses and releases one key, by its evdev name (e.g. "KEY_F1")."""
        code = ecodes.ecodes[key]
        for value in (1, 0):
            self.keyboard.write(ecodes.EV_KEY, code, value)
            self.keyboard.syn()
            time.sleep(EVENT_GAP)

    def type_text(self, text):
        for char in text:
            if char not in KEYS_BY_CHAR:
                raise ValueError(f"no key here types {char!r} (only {''.join(KEYS_BY_CHAR)!r})")
        for char in text:
            self.tap(KEYS_BY_CHAR[char])

    def move(self, dx, dy):
        self.mouse.write(ecodes.EV_REL, ecodes.REL_X, dx)
        self.mouse.write(ecodes.EV_REL, ecodes.REL_Y, dy)
        self.mouse.syn()
        time.sleep(EVENT_GAP)

    def click(self, button="left"):
        code = BUTTONS[button]
        for value in (1, 0):
            self.mouse.write(ecodes.EV_KEY, code, value)
            self.mouse.syn()
            time.sleep(EVENT_GAP)

    def stop(self):
        for proc in reversed(self.procs):
            _end_group(proc, 5)
        self.procs.clear()
        for device in (self.keyboard, self.mouse):
            if device is not None:
                device.close()
        self.keyboard = self.mouse = None


def _end_group(proc, timeout):
    """TERM to the process's group, KILL if it outlives `timeout`."""
    for sig, wait_s in ((15, timeout), (9, 5)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            break
        try:
            proc.wait(timeout=wait_s)
            break
        except subprocess.TimeoutExpired:
            continue
