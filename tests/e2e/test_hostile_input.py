"""What another program on the desktop or an odd home folder can do to the run.

Drops: any program can start a drag and drop an address on our windows; none
may run in our pages or replace them. Start-at-login entries that are no
regular file must not hang or exhaust the start. A page given up after
crashing over and over comes back when the user asks for its window.
"""

import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from harness.notifications import NotificationService
from harness.program import BACKGROUND_RGB, DIMMED_RGB, WELCOME_TITLE
from harness.procs import Proc, wait_until
from harness.screen import hex_rgb, near
from harness.settings_page import autostart_entries, wait_settings_shown

FAR = (1700, 900)
SOURCE_AT = (40, 900)  # the drag source's window, away from ours
SETTINGS_BG = hex_rgb("#1c1c1f")
WELCOME_BG = hex_rgb("#0e0e14")
APP = Path(__file__).parent / "harness" / "drag_source_app.py"

# What a hostile page or script offers: a script that switches start-at-login
# on, a web page, and a local page that would cover the screen in red.
JS_ADDRESS = "javascript:window.glowdeck.invoke('autostart_set',{enabled:true});void 0"


def red_page(tmp_path):
    page = tmp_path / "red.html"
    page.write_text("<body style='margin:0;background:#ff0000;height:100vh'></body>")
    return page.as_uri()


class DragSource:
    def __init__(self, xsession, address):
        self.out = xsession.workdir / f"drag-source-{time.monotonic_ns()}.out"
        env = dict(xsession.env, NO_AT_BRIDGE="1")
        self.proc = Proc("drag-source", [sys.executable, str(APP), *map(str, SOURCE_AT), address],
                         env, stdout=open(self.out, "wb"), stderr=open(f"{self.out}.err", "wb"))
        self.input = xsession.input
        wait_until(lambda: "ready" in self._lines(), 20, "the drag source to show")
        time.sleep(0.3)

    def _lines(self):
        return self.out.read_text().split() if self.out.exists() else []

    def drop_on(self, x, y, midway=None):
        """Drags from the source to (x, y) in small steps, as a hand does, and drops;
        `midway` is called once the drag is under way."""
        sx, sy = SOURCE_AT[0] + 50, SOURCE_AT[1] + 25
        self.input.move(sx, sy)
        time.sleep(0.2)
        self.input.down()
        for i in range(1, 31):
            self.input.move(sx + (x - sx) * i / 30, sy + (y - sy) * i / 30)
            time.sleep(0.03)
            if i == 5 and midway:
                midway()
                time.sleep(0.3)
        time.sleep(0.5)
        self.input.up()
        return wait_until(lambda: next((w for w in self._lines() if w in ("dropped", "refused")), None),
                          10, "the drag to end")

    def close(self):
        self.proc.stop()


def drop(xsession, address, x, y, midway=None):
    """Drops `address` from a fresh drag source on (x, y); "dropped" or "refused"."""
    source = DragSource(xsession, address)
    try:
        return source.drop_on(x, y, midway)
    finally:
        source.close()


@pytest.fixture
def settings_shown(launch, xsession):
    program = launch.start().wait_overlay_drawing(FAR)
    xsession.input.tap("F1")  # no dim: the page's own colours are read
    xsession.screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
    window = program.settings()
    xsession.input.tap("F6")
    wait_settings_shown(xsession, window)
    return program, window


@pytest.mark.parametrize("kind", ["javascript", "https", "file"])
def test_an_address_dropped_on_the_settings_window_neither_runs_nor_replaces_its_page(
        settings_shown, xsession, tmp_path, kind):
    program, window = settings_shown
    address = {"javascript": JS_ADDRESS, "https": "https://example.com/",
               "file": red_page(tmp_path)}[kind]
    x, y, w, h = xsession.windows.geometry(window)
    assert drop(xsession, address, x + w // 2, y + h // 2) == "refused"
    time.sleep(1.5)
    assert autostart_entries(program) == []
    assert near(xsession.screen.pixel(x + 6, y + h // 2), SETTINGS_BG, 4)
    # Hidden and shown again, it is still the settings page.
    xsession.windows.request_close(window)
    wait_until(lambda: not xsession.windows.viewable(window), 10, "the settings window to hide")
    xsession.input.tap("F6")
    wait_settings_shown(xsession, window)
    xsession.screen.wait_pixel(x + 6, y + h // 2, SETTINGS_BG, tol=4)
    assert not [line for line in program.log_lines() if "outside the program's pages" in line]


def test_a_script_dropped_on_the_welcome_does_not_run(launch, xsession):
    program = launch.start(onboarded=False)
    welcome = program.window(WELCOME_TITLE)
    windows = xsession.windows
    wait_until(lambda: windows.viewable(welcome), 20, "the welcome window to show")
    x, y, w, h = windows.geometry(welcome)
    assert drop(xsession, JS_ADDRESS, x + w // 2, y + h // 3) == "refused"
    time.sleep(1.5)
    assert autostart_entries(program) == []
    assert windows.viewable(welcome)


@pytest.mark.parametrize("entry", ["fifo", "dev-zero"])
def test_an_entry_that_is_no_file_neither_hangs_nor_exhausts_the_start(launch, xsession, entry):
    home = launch.new_home()
    autostart = home / ".config" / "autostart"
    autostart.mkdir(parents=True)
    path = autostart / "vexa-glowdeck.desktop"
    if entry == "fifo":
        os.mkfifo(path)
    else:
        path.symlink_to("/dev/zero")
    program = launch.start(home=home, wait=False)
    program.wait_started(timeout=60)
    program.wait_overlay_drawing(FAR)
    program.wait_log(r"start-at-login entry .* is not a regular file: it counts as not enabled")
    rss_kib = int(Path(f"/proc/{program.proc.pid}/status").read_text()
                  .split("VmRSS:")[1].split()[0])
    assert rss_kib < 400 * 1024, f"the host holds {rss_kib} KiB"
    os.kill(program.proc.pid, signal.SIGTERM)
    assert program.wait_exit(timeout=20) == 0


def web_processes(program):
    out = subprocess.run(["pgrep", "-P", str(program.proc.pid), "-f", "WebKitWebProcess"],
                         capture_output=True, text=True).stdout
    return {int(pid) for pid in out.split()}


@pytest.fixture
def notifications(xsession):
    service = NotificationService(xsession.env["DBUS_SESSION_BUS_ADDRESS"]).start()
    yield service
    service.stop()


def test_a_page_given_up_after_crashing_comes_back_when_its_window_is_asked_for(
        launch, xsession, notifications):
    program = launch.start().wait_overlay_drawing(FAR)
    window = program.settings()
    # The three views share one web process: each crash counts for all. Each
    # new process is let start and draw before it is ended in turn (WebKit
    # itself aborts on a process that dies while it is being launched).
    for crash in range(6):
        pids = web_processes(program)
        assert pids, "no web process found"
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        if crash < 5:
            wait_until(lambda: sum("web process of window main crashed" in line
                                   for line in program.log_lines()) > crash, 20,
                       "the crash to be reported")
            program.wait_overlay_drawing(FAR, timeout=30)
            time.sleep(0.5)
    program.wait_log(r"web process of window main .*keeps failing")
    xsession.screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4, timeout=10)  # the overlay hidden
    # The user is told why nothing shows any more, and how to bring it back.
    told = wait_until(lambda: [body for _app, _summary, body in notifications.received()
                               if "stopped working" in body], 10, "the notification")
    assert told == ["The overlay stopped working again and again, so it is hidden: no spotlight, "
                    "click pulses or key chips show. Press F5 to load it again."]

    xsession.input.tap("F5")  # shows the overlay: its page loads again and dims
    program.wait_overlay_drawing(FAR, timeout=30)
    program.wait_log(r"loading index\.html again for window main, as asked")

    xsession.input.tap("F1")
    xsession.screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
    xsession.input.tap("F6")
    wait_settings_shown(xsession, window)
    x, y, w, h = xsession.windows.geometry(window)
    xsession.screen.wait_pixel(x + 6, y + h // 2, SETTINGS_BG, tol=4, timeout=20)


def test_a_page_dropped_on_the_overlay_while_drawing_neither_runs_nor_covers_the_screen(
        launch, xsession, tmp_path):
    launch.start().wait_overlay_drawing(FAR)
    keys = xsession.input
    try:
        # The drag starts on the source, then F2 makes the overlay take the
        # pointer, as for drawing an arrow, before the address is dropped.
        outcome = drop(xsession, red_page(tmp_path), 1200, 500,
                       midway=lambda: keys.key_down("F2"))
    finally:
        keys.key_up("F2")
    assert outcome == "refused"
    time.sleep(1.5)
    assert not near(xsession.screen.pixel(*FAR), (255, 0, 0), 40)
    xsession.screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)
