"""On sway (headless, wlroots): the overlay is a layer-shell surface over a
native Wayland window, F1-F6 come from sway's key bindings, clicks reach the
window beneath, and F2 with a drag draws an arrow.

sway tells no program where the pointer is, so the spotlight starts off: a dim
whose hole could not follow the pointer would only be in the way.
"""

import os
import signal
import socket
import subprocess
import threading
import time

import pytest

from harness.drawing import KEY_ORDERS, key_steps
from harness.procs import wait_until
from harness.screen import near
from harness.sway_session import HEIGHT, WIDTH, start_on_sway
from harness.wayland_target import check_f2_drag_draws_an_arrow_that_stays, is_dimmed, start_target

PROBE = (WIDTH // 2, HEIGHT // 2)
FAR = (WIDTH - 60, HEIGHT - 60)


@pytest.fixture(scope="module", autouse=True)
def tools():
    missing = [tool for tool in ("sway", "grim", "wtype")
               if subprocess.run(["which", tool], capture_output=True).returncode != 0]
    if missing:
        pytest.fail(f"{', '.join(missing)} missing (see .ci/packages-tests.txt)", pytrace=False)


@pytest.fixture(scope="module")
def target(sway):
    """A native Wayland GTK 3 window filling the output, counting its clicks."""
    proc, clicks, (probe, far) = start_target(sway, PROBE, FAR)
    yield {"clicks": clicks, "probe": probe, "far": far}
    proc.stop()


@pytest.fixture(scope="module")
def app(sway_launcher, target):
    program = start_on_sway(sway_launcher)
    program.wait_log(r"sway tells no program where the pointer is")
    return program


def test_the_spotlight_starts_off_and_f1_dims_over_the_native_window(app, sway, target):
    time.sleep(2)  # the overlay page has loaded and would have dimmed by now
    assert near(sway.frame().pixel(*PROBE), target["probe"], 4), "dimmed before F1"
    sway.tap("F1")
    sway.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim after F1")
    sway.tap("F1")
    sway.wait_pixel(*FAR, lambda c: near(c, target["far"], 4), "no dim after F1 again")


def test_a_click_over_the_overlay_reaches_the_window_beneath(app, sway, target):
    sway.tap("F1")
    try:
        sway.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim")
        before = target["clicks"]()
        sway.pointer.click(*PROBE)
        wait_until(lambda: target["clicks"]() == before + 1, 5, "the click to reach the window")
    finally:
        sway.tap("F1")


def test_f2_held_with_a_drag_draws_an_arrow_and_its_release_ends_it(app, sway, target):
    check_f2_drag_draws_an_arrow_that_stays(sway, target["clicks"], PROBE)


def test_f5_hides_and_shows_the_overlay(app, sway, target):
    sway.tap("F1")
    try:
        sway.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim")
        sway.tap("F5")
        sway.wait_pixel(*FAR, lambda c: near(c, target["far"], 4), "the overlay hidden by F5")
        sway.tap("F5")
        sway.wait_pixel(*FAR, is_dimmed(target["far"]), "the overlay shown again by F5")
    finally:
        sway.tap("F1")


def press_in_order(sway, steps, gap_ms=150):
    """One virtual keyboard for the whole sequence: keys still down on one
    that goes away are released with it."""
    argv = ["wtype"]
    for press, name in steps:
        argv += ["-P" if press else "-p", name, "-s", str(gap_ms)]
    subprocess.run(argv, env=sway.env, check=True, timeout=20)


@pytest.mark.parametrize("order", KEY_ORDERS)
@pytest.mark.parametrize("hold", ["F2", "F3"])
@pytest.mark.parametrize("key", ["F5", "F1"])
def test_a_key_around_a_drawing_hold_acts_once(app, sway, target, key, hold, order):
    undimmed = lambda c: near(c, target["far"], 4)  # noqa: E731
    sway.tap("F1")
    try:
        sway.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim")
        press_in_order(sway, key_steps(order, hold, key))
        sway.wait_pixel(*FAR, undimmed, f"{key} to act once")
        time.sleep(0.3)
        assert undimmed(sway.frame().pixel(*FAR)), f"{key} acted twice"
        # The next press alone undoes it, as after a press made on its own.
        sway.tap(key)
        sway.wait_pixel(*FAR, is_dimmed(target["far"]), f"the next {key} to act")
        # The hold is over: clicks go through to the window beneath again.
        before = target["clicks"]()
        sway.pointer.click(*PROBE)
        wait_until(lambda: target["clicks"]() == before + 1, 5, "the click to reach the window")
    finally:
        sway.tap("F1")


class SilentSway:
    """A socket in sway's place that does not answer as sway does: a listener
    whose backlog is full, one that answers a byte every 1.5 s, or a FIFO."""

    def __init__(self, folder, kind):
        self.path = str(folder / "sway-ipc.sock")
        self.kind = kind
        self.socks = []
        self.done = threading.Event()
        if kind == "fifo":
            os.mkfifo(self.path)
            return
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(self.path)
        listener.listen(0)
        self.socks.append(listener)
        if kind == "full backlog":
            for _ in range(64):
                client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                client.setblocking(False)
                self.socks.append(client)
                try:
                    client.connect(self.path)
                except BlockingIOError:
                    return
            raise AssertionError("the backlog never filled")
        threading.Thread(target=self._trickle, args=(listener,), daemon=True).start()

    def _trickle(self, listener):
        while not self.done.is_set():
            peer, _ = listener.accept()
            self.socks.append(peer)
            for byte in b"i3-ipc\x02\x00\x00\x00\x00\x00\x00\x00{}":
                if self.done.wait(1.5):
                    return
                try:
                    peer.send(bytes([byte]))
                except OSError:
                    break

    def close(self):
        self.done.set()
        for sock in self.socks:
            sock.close()


@pytest.mark.parametrize("kind", ["full backlog", "slow", "fifo"])
def test_a_sway_socket_that_does_not_answer_ends_the_start_within_seconds(sway_launcher, tmp_path,
                                                                            kind):
    silent = SilentSway(tmp_path, kind)
    try:
        started = time.monotonic()
        # No session bus: the module's own copy of the program runs on the
        # session's, and would take this start over.
        program = sway_launcher.start(wait=False, extra_env={
            "SWAYSOCK": silent.path, "DBUS_SESSION_BUS_ADDRESS": f"unix:path={tmp_path}/no-bus"})
        code = program.wait_exit(timeout=30)
        took = time.monotonic() - started
    finally:
        silent.close()
    assert code not in (None, 0), program.stderr()[-2000:]
    assert took < 15, f"{kind}: the start took {took:.1f} s"
    assert f"sway at {silent.path}" in program.stderr() or "sway did not answer" in program.stderr(), \
        program.stderr()[-2000:]


def test_sigterm_ends_the_run_with_status_0(app):
    os.kill(app.proc.pid, signal.SIGTERM)
    assert app.wait_exit(timeout=20) == 0, app.stderr()[-2000:]
    # No tray runs here: the tray library's fallback for plain X11 trays has
    # nothing to draw on under Wayland, and GTK's criticals would say so.
    assert "-CRITICAL" not in app.stderr(), app.stderr()[-2000:]
