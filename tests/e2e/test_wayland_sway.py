"""On sway (headless, wlroots): the overlay is a layer-shell surface over a
native Wayland window, F1-F6 come from sway's key bindings, clicks reach the
window beneath, and F2 with a drag draws an arrow.

sway tells no program where the pointer is, so the spotlight starts off: a dim
whose hole could not follow the pointer would only be in the way.
"""

import os
import signal
import subprocess
import time

import pytest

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


def test_sigterm_ends_the_run_with_status_0(app):
    os.kill(app.proc.pid, signal.SIGTERM)
    assert app.wait_exit(timeout=20) == 0, app.stderr()[-2000:]
