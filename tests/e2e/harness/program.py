"""The program under test: started with a private home, its stderr captured."""

import re
from pathlib import Path

from .procs import Proc, wait_until
from .screen import scale
from .xsession import BACKGROUND_RGB

LOG_PREFIX = "[vexa-glowdeck] "
OVERLAY_TITLE = "VEXA Glowdeck"
SETTINGS_TITLE = "VEXA Glowdeck \u2014 Settings"
WELCOME_TITLE = "Welcome to VEXA Glowdeck"
APP_ID = "com.vexa.glowdeck"

# The default spotlight: 55 % black over the background outside the hole.
DIMMED_RGB = scale(BACKGROUND_RGB, 0.45)


def make_home(parent, name, onboarded):
    """A fresh HOME with its own XDG config home; optionally past the first run."""
    home = Path(parent) / name
    config = home / ".config"
    config.mkdir(parents=True)
    if onboarded:
        app_dir = config / APP_ID
        app_dir.mkdir()
        (app_dir / "onboarded").write_bytes(b"1")
    return home


class Program:
    _count = 0

    def __init__(self, session, binary, home, env=None):
        Program._count += 1
        self.session = session
        self.binary = str(binary)
        self.home = Path(home)
        self.extra_env = dict(env or {})
        self.config_home = self.home / ".config"
        self.name = f"glowdeck-{Program._count}"
        self.stderr_path = session.workdir / f"{self.name}.stderr"
        self.proc = None

    @property
    def app_dir(self):
        return self.config_home / APP_ID

    @property
    def autostart_dir(self):
        return self.config_home / "autostart"

    def env(self):
        env = dict(self.session.env)
        env.update(HOME=str(self.home), XDG_CONFIG_HOME=str(self.config_home),
                   XDG_CACHE_HOME=str(self.home / ".cache"), XDG_DATA_HOME=str(self.home / ".local/share"))
        env.update(self.extra_env)
        return env

    def start(self):
        stderr = open(self.stderr_path, "wb")
        stdout = open(self.session.workdir / f"{self.name}.stdout", "wb")
        self.proc = Proc(self.name, [self.binary], self.env(), stdout=stdout, stderr=stderr,
                         cwd=str(self.home))
        return self

    # -- log ---------------------------------------------------------------

    def stderr(self):
        try:
            return self.stderr_path.read_text(encoding="utf-8", errors="replace")
        except FileNotFoundError:
            return ""

    def log_lines(self):
        """The program's own diagnostic lines (stderr also carries GTK/WebKit chatter)."""
        return [line for line in self.stderr().splitlines() if line.startswith(LOG_PREFIX)]

    def wait_log(self, pattern, timeout=30.0):
        """Waits for a line matching the regular expression; returns the match."""
        regex = re.compile(pattern)

        def check():
            for line in self.stderr().splitlines():
                m = regex.search(line)
                if m:
                    return m
            if not self.running():
                raise AssertionError(f"program ended with {self.proc.returncode()} before logging "
                                     f"{pattern!r}; stderr:\n{self.stderr()[-3000:]}")
            return None

        return wait_until(check, timeout, lambda: f"log line {pattern!r}; stderr so far:\n{self.stderr()[-3000:]}")

    # -- process -----------------------------------------------------------

    def running(self):
        return self.proc is not None and self.proc.running()

    def wait_exit(self, timeout=20.0):
        return self.proc.wait(timeout)

    def stop(self):
        if self.proc is not None:
            self.proc.stop()

    # -- readiness -----------------------------------------------------------

    def wait_started(self, timeout=60.0):
        """Both samplers are up: the setup step has run to its end."""
        self.wait_log(r"^\[vexa-glowdeck\] mouse thread up, scale=", timeout)
        self.wait_log(r"^\[vexa-glowdeck\] keyboard thread up$", timeout)
        return self

    def wait_overlay_drawing(self, far_point, timeout=60.0):
        """The overlay page draws its frames: the point, away from the pointer, is dimmed."""
        self.session.screen.wait_pixel(*far_point, DIMMED_RGB, tol=6, timeout=timeout)
        return self

    # -- windows ---------------------------------------------------------------

    def window(self, title, timeout=20.0):
        return wait_until(lambda: self.session.windows.find_one(title), timeout, f"one window titled {title!r}")

    def overlay(self):
        return self.window(OVERLAY_TITLE)

    def settings(self):
        return self.window(SETTINGS_TITLE)

