"""Inside the guest (run as root there): the program under sway on real
devices, with the input reader started through pkexec and without it.

`program_chain.py BUILD` installs the reader built in BUILD where its polkit
action says, with the action and a rule that lets the desktop's user run it
(as an administrator would write one), starts the system bus (polkitd comes
by its activation) and the accessibility bus, then runs the program twice:

- switched on: keys typed on the uinput keyboard into a GTK 4 window, a GTK 3
  window and a terminal at a password prompt, clicks on the uinput mouse,
  then the program ended and its reader looked for;
- switched off: the same keys into the GTK 4 and the GTK 3 window.

Writes one JSON object to stdout: per phase and window whether a chip showed
(read from grim's screenshots) and how long it took, the program's log lines
and the reader's pid and its end. The checks are the host's.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

from desktop import USER, Desktop, wait_until

BUILD = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(os.environ["GLOWDECK_BUILD"])
WINDOW = Path(__file__).with_name("input_window.py")
ACTION = "com.vexa.Glowdeck.input-reader"
RULE = f"""// The test desktop's administrator lets its user start Glowdeck's input reader.
polkit.addRule(function(action, subject) {{
    if (action.id == "{ACTION}" && subject.user == "{USER}")
        return polkit.Result.YES;
}});
"""
TYPED = "glow"
# A chip shows within this long of the last key, on the emulated CPU.
CHIP_TIMEOUT = 20
# The first chip after a start waits for the overlay's page to load as well.
PAGE_TIMEOUT = 90
# How long a key that must make no chip is watched.
WATCH_S = 6
GETPASS = "import getpass; getpass.getpass('Password: ')"


# -- the screen ---------------------------------------------------------------

class Frame:
    """grim's PPM: "P6", width, height, 255, then the pixels."""

    def __init__(self, ppm):
        magic, width, height, _ = ppm.split(maxsplit=4)[:4]
        assert magic == b"P6", magic
        self.width, self.height = int(width), int(height)
        # The pixels end the file (split would eat a first pixel that looks
        # like white space).
        self.data = ppm[len(ppm) - self.width * self.height * 3:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]


class Screen:
    def __init__(self, desktop):
        self.desktop = desktop

    def frame(self):
        return Frame(subprocess.run(["grim", "-t", "ppm", "-"], env=self.desktop.env,
                                    capture_output=True, check=True, timeout=60).stdout)

    @staticmethod
    def chip_extent(frame, before):
        """(left, right) of what darkened on the chip row's probe line (16 px
        above its centre) since `before`, or None: runs at least 20 px wide,
        where a chip lies over a window or the background; a window's own
        repaint of its text makes only thin strokes."""
        y = frame.height - 176
        runs, start = [], None
        for x in range(frame.width + 1):
            dark = x < frame.width and before.pixel(x, y)[2] - frame.pixel(x, y)[2] > 60
            if dark and start is None:
                start = x
            elif not dark and start is not None:
                if x - start >= 20:
                    runs.append((start, x - 1))
                start = None
        return (runs[0][0], runs[-1][1]) if runs else None

    def settled(self):
        """A frame once the chip row has not changed for a second (the chips
        of earlier keys faded)."""
        y = None

        def still():
            nonlocal y
            first = self.frame()
            y = first.height - 176
            time.sleep(1.0)
            second = self.frame()
            return second if all(first.pixel(x, y) == second.pixel(x, y)
                                 for x in range(0, first.width, 2)) else None
        return wait_until(still, 40, "the chip row to settle", interval=0.2)

    def chip_width(self, act):
        """The width of the chip that `act` makes alone in the row (its label's)."""
        before = self.settled()
        act()
        seen = wait_until(lambda: self.chip_extent(self.frame(), before), CHIP_TIMEOUT, "a chip",
                          interval=0.2)
        # The widest it shows in the next seconds: grown, not yet faded.
        widest = seen[1] - seen[0]
        until = time.monotonic() + 2.5
        while time.monotonic() < until:
            extent = self.chip_extent(self.frame(), before)
            if extent:
                widest = max(widest, extent[1] - extent[0])
        return widest

    def chip_after(self, act, timeout, again_every=None):
        """Seconds from `act` to a chip, or None when none showed in `timeout`.
        With `again_every`, acts again that often until one shows: a screenshot
        can take longer than a chip lives while the page warms up."""
        before = self.settled()
        act()
        started = last = time.monotonic()
        while time.monotonic() - started < timeout:
            if self.chip_extent(self.frame(), before):
                return round(time.monotonic() - started, 2)
            if again_every is not None and time.monotonic() - last >= again_every:
                act()
                last = time.monotonic()
            time.sleep(0.2)
        return None


# -- the system's side --------------------------------------------------------

def install_reader():
    """The reader where the built action's exec.path says, the action and the rule."""
    policy = BUILD / f"{ACTION}.policy"
    path = re.search(r'exec\.path">([^<]+)<', policy.read_text()).group(1)
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(BUILD / "vexa-glowdeck-input-reader", path)
    os.chmod(path, 0o755)
    actions = Path("/usr/share/polkit-1/actions")
    actions.mkdir(parents=True, exist_ok=True)
    shutil.copy(policy, actions / policy.name)
    rules = Path("/etc/polkit-1/rules.d")
    rules.mkdir(parents=True, exist_ok=True)
    (rules / "50-glowdeck-test.rules").write_text(RULE)
    return path


def start_system_bus(logs):
    Path("/run/dbus").mkdir(parents=True, exist_ok=True)
    log = open(logs / "system-bus.log", "ab")
    proc = subprocess.Popen(["dbus-daemon", "--system", "--nofork", "--nopidfile"],
                            stdout=log, stderr=log, start_new_session=True)
    wait_until(lambda: Path("/run/dbus/system_bus_socket").exists(), 30, "the system bus")
    return proc


def start_a11y_bus(desktop):
    """The session bus starts it (its launcher's D-Bus activation) at the first call."""
    def address():
        # As the user: the session bus takes no other.
        done = subprocess.run(
            ["setpriv", f"--reuid={desktop.user.pw_uid}", f"--regid={desktop.user.pw_gid}",
             "--init-groups", "gdbus", "call", "--session", "--dest", "org.a11y.Bus",
             "--object-path", "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
            env=desktop.env, capture_output=True, text=True, timeout=30)
        return done.returncode == 0 and "unix:" in done.stdout
    wait_until(address, 60, "the accessibility bus", interval=0.5)


# -- the program ---------------------------------------------------------------

class Program:
    def __init__(self, desktop, logs, name):
        self.desktop = desktop
        self.log_path = logs / f"{name}.log"
        self.proc = desktop.start_client(name, [str(BUILD / "vexa-glowdeck")])

    def lines(self):
        text = self.log_path.read_text(errors="replace") if self.log_path.exists() else ""
        return text.splitlines()

    def wait_line(self, pattern, timeout=120):
        regex = re.compile(pattern)

        def found():
            if self.proc.poll() is not None:
                raise AssertionError(f"the program ended with {self.proc.returncode}")
            return next((m for m in map(regex.search, self.lines()) if m), None)
        return wait_until(found, timeout, f"the program's line {pattern!r}", interval=0.3)

    def stop(self):
        self.desktop.stop_client(self.proc, timeout=20)
        return self.proc.returncode


def switch_file(on):
    home = Path(f"/home/{USER}")
    folder = home / ".config" / "com.vexa.glowdeck"
    folder.mkdir(parents=True, exist_ok=True)
    # Past the first-run welcome, whose dark window would lie under the chips.
    (folder / "onboarded").write_bytes(b"")
    for path in (home / ".config", folder, folder / "onboarded"):
        shutil.chown(path, USER, USER)
    flag = folder / "input-reader"
    if on:
        flag.write_bytes(b"")
        shutil.chown(flag, USER, USER)
    elif flag.exists():
        flag.unlink()


def keys_into(desktop, screen, name, argv, app_id, expect_chip, first=False):
    """Starts a window, types into it and says whether (and when) a chip came;
    the `first` after the program's start waits for its page too."""
    result = {}
    window = desktop.start_client(name, argv)
    try:
        desktop.wait_window(app_id, timeout=120)
        desktop.wait_devices()
        time.sleep(1.0)  # the window has drawn its first frame
        timeout = (PAGE_TIMEOUT if first else CHIP_TIMEOUT) if expect_chip else WATCH_S
        result["chip_after"] = screen.chip_after(lambda: desktop.type_text(TYPED), timeout,
                                                 again_every=3 if expect_chip else None)
    except AssertionError as e:
        result["error"] = str(e)
    finally:
        desktop.stop_client(window)
    return result


WINDOWS = {
    "gtk4": (["python3", str(WINDOW), "4", "org.vexa.GlowdeckGuestGtk4"],
             "org.vexa.GlowdeckGuestGtk4"),
    "gtk3": (["python3", str(WINDOW), "3", "org.vexa.GlowdeckGuestGtk3"],
             "org.vexa.GlowdeckGuestGtk3"),
    # Light, as the GTK windows are, so that a chip would stand out over it.
    "terminal_prompt": (["foot", "--app-id", "org.vexa.GlowdeckGuestTerminal", "-o",
                         "colors.background=f6f5f4", "-o", "colors.foreground=202020",
                         "python3", "-c", GETPASS], "org.vexa.GlowdeckGuestTerminal"),
}


def layout_switch(desktop, screen):
    """The width of the chip of the key beside L ("Semicolon" in the US
    layout, "M" in the French one): US, then French added as a second
    layout, then switched to it as sway's key binding would."""
    semicolon = lambda: desktop.tap("KEY_SEMICOLON")  # noqa: E731
    widths = {"us": screen.chip_width(semicolon)}
    desktop.swaymsg_command("input type:keyboard xkb_layout \"us,fr\"")
    widths["us_of_two"] = screen.chip_width(semicolon)
    desktop.swaymsg_command("input type:keyboard xkb_switch_layout 1")
    widths["fr"] = screen.chip_width(semicolon)
    return widths


def phase(desktop, screen, logs, on):
    name = "program-reader-on" if on else "program-reader-off"
    switch_file(on)
    result = {"windows": {}}
    started = time.monotonic()
    program = Program(desktop, logs, name)
    try:
        program.wait_line(r"keyboard thread up")
        if on:
            result["reader_pid"] = int(program.wait_line(
                r"input reader: started \S+ \(pid (\d+)\)").group(1))
        result["started_in"] = round(time.monotonic() - started, 1)
        # sway's spotlight starts off, so nothing shows the page has loaded
        # but a chip: a window whose keys make one comes first.
        for window in (("gtk4", "gtk3", "terminal_prompt") if on
                       else ("gtk3", "gtk4", "gtk3-again")):
            argv, app_id = WINDOWS[window.removesuffix("-again")]
            expect_chip = window != "terminal_prompt" and (on or window.startswith("gtk3"))
            result["windows"][window] = keys_into(desktop, screen, window, argv, app_id,
                                                  expect_chip, first=not result["windows"])
        if on:
            # A click on the uinput mouse; sway gives no position for a pulse.
            desktop.click("left")
            try:
                result["chip_widths"] = layout_switch(desktop, screen)
            except AssertionError as e:
                result["layout_error"] = str(e)
    except AssertionError as e:
        result["error"] = str(e)
    finally:
        result["exit_code"] = program.stop()
        if "reader_pid" in result:
            pid = result["reader_pid"]
            ended = time.monotonic()
            try:
                wait_until(lambda: not Path(f"/proc/{pid}").exists(), 10, "the reader's end",
                           interval=0.05)
                result["reader_gone_after"] = round(time.monotonic() - ended, 2)
            except AssertionError:
                result["reader_gone_after"] = None
        result["log"] = program.lines()
    return result


def main():
    logs = Path("/share/out/logs")
    logs.mkdir(parents=True, exist_ok=True)
    result = {"reader_path": install_reader()}
    bus = start_system_bus(logs)
    desktop = Desktop(logs)
    try:
        with desktop:
            # The windows and the program on the accessibility bus, as on a desktop.
            for key in ("NO_AT_BRIDGE", "GTK_A11Y"):
                desktop.env.pop(key, None)
            start_a11y_bus(desktop)
            screen = Screen(desktop)
            result["on"] = phase(desktop, screen, logs, on=True)
            result["off"] = phase(desktop, screen, logs, on=False)
    finally:
        bus.terminate()
    json.dump(result, sys.stdout, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
