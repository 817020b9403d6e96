"""The spotlight and the pulses under the pointer when the primary monitor is not
at the screen's top-left corner: a laptop's panel on the left, the primary
monitor on its right, as on many desks.

The 1920-pixel screen is split into two RandR monitors of 960 pixels; the one
on the right holds the primary output.
"""

import subprocess
import time

import pytest

from harness.program import BACKGROUND_RGB, DIMMED_RGB
from harness.procs import wait_until
from harness.screen import near

LEFT_WIDTH = 960
ON_PRIMARY = (1440, 540)
FAR_ON_PRIMARY = (1860, 1020)


@pytest.fixture(scope="module")
def app(launcher, xsession):
    for args in (["--setmonitor", "LEFT", "960/254x1080/286+0+0", "none"],
                 ["--setmonitor", "RIGHT", "960/254x1080/286+960+0", "screen"]):
        subprocess.run(["xrandr", *args], env=xsession.env, check=True, timeout=20,
                       capture_output=True)
    xsession.input.move(*ON_PRIMARY)
    program = launcher.start()
    program.wait_log(r"monitor: pos=\(960,0\) size=\(960x1080\)")
    return program.wait_overlay_drawing(FAR_ON_PRIMARY)


def test_the_hole_is_under_the_pointer_on_the_primary_monitor(app, xsession):
    screen, mouse = xsession.screen, xsession.input
    for point in (ON_PRIMARY, (1100, 300)):
        mouse.move(*point)
        screen.wait_pixel(*point, BACKGROUND_RGB, tol=4)
        screen.wait_pixel(*FAR_ON_PRIMARY, DIMMED_RGB, tol=6)


def test_the_pointer_on_the_left_monitor_leaves_the_primary_dimmed(app, xsession):
    screen, mouse = xsession.screen, xsession.input
    mouse.move(*ON_PRIMARY)
    screen.wait_pixel(*ON_PRIMARY, BACKGROUND_RGB, tol=4)
    mouse.move(300, 540)
    screen.wait_pixel(*ON_PRIMARY, DIMMED_RGB, tol=6)  # the hole has left
    # Left of the overlay: no hole anywhere on it, in particular not 960 px
    # to the right of the pointer.
    for _ in range(10):
        for point in ((300 + LEFT_WIDTH, 540), (LEFT_WIDTH + 5, 540)):
            colour = screen.pixel(*point)
            assert near(colour, DIMMED_RGB, 6), f"{point} is {colour}, not dimmed"
        time.sleep(0.05)


def test_a_click_on_the_primary_monitor_pulses_where_it_was_made(app, xsession):
    screen, mouse = xsession.screen, xsession.input
    at = (1300, 700)
    probe = (at[0] + 15, at[1])
    mouse.move(*at)
    screen.wait_pixel(*probe, BACKGROUND_RGB, tol=4)
    mouse.down()
    try:
        wait_until(lambda: (lambda c: c[0] >= 100 and c[0] > c[1] + 30)(screen.pixel(*probe)), 2.0,
                   f"a pulse at {probe}", interval=0.01)
    finally:
        mouse.up()
