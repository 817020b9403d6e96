"""Click pulses and keystroke chips, read back from the screen."""

import time

import pytest

from harness.program import BACKGROUND_RGB, DIMMED_RGB
from harness.procs import wait_until

ROW_Y = 1080 - 160  # centre line of the chip row
CHIP_PROBE_Y = ROW_Y - 16  # inside a chip (44 px high), above the text
AWAY = (300, 200)  # pointer position that keeps the chip row under the dim


@pytest.fixture(scope="module")
def app(launcher, xsession):
    program = launcher.start()
    xsession.input.move(*AWAY)
    return program.wait_overlay_drawing((960, ROW_Y))


def is_pink_pulse(c):
    # #ff3da7 at 0.55 x (1 - t) over the background: red rises, green stays low.
    return c[0] >= 100 and c[0] > c[1] + 30


def is_blue_pulse(c):
    # #4cc2ff over the background: green and blue rise, red stays low.
    return c[1] >= 125 and c[2] >= 210 and c[0] < 80


@pytest.mark.parametrize("button, is_pulse", [("left", is_pink_pulse), ("right", is_blue_pulse)])
def test_click_shows_a_pulse_in_the_button_colour(app, xsession, button, is_pulse):
    screen, mouse = xsession.screen, xsession.input
    at = (700, 500) if button == "left" else (1200, 500)
    mouse.move(*at)
    probe = (at[0] + 15, at[1])  # inside the pulse from birth (radius >= 30 px)
    screen.wait_pixel(*probe, BACKGROUND_RGB, tol=4)  # the hole has arrived, no pulse yet

    mouse.down(button)
    pressed = time.monotonic()
    seen = wait_until(lambda: (lambda c: c if is_pulse(c) else None)(screen.pixel(*probe)), 1.0,
                      f"a {button} pulse at {probe}")
    first_seen = time.monotonic() - pressed
    mouse.up(button)
    assert first_seen < 0.4, (first_seen, seen)
    # 500 ms after the press the pulse is gone; allow for a slow frame.
    screen.wait_pixel(*probe, BACKGROUND_RGB, tol=4, timeout=1.5)
    assert time.monotonic() - pressed < 1.6


def chip_row(screen):
    """(left, right) x extent of the chip row on the probe line, or None."""
    region = screen.region(0, CHIP_PROBE_Y, 1920, 1)
    dark = [x for x in range(1920) if region.at(x, CHIP_PROBE_Y)[2] < 50]
    return (dark[0], dark[-1]) if dark else None


def wait_row_gone(screen, timeout=4.0):
    wait_until(lambda: chip_row(screen) is None, timeout, "the chip row to fade away")


def wait_row(screen, timeout=1.0):
    return wait_until(lambda: chip_row(screen), timeout, "a chip row near the bottom centre")


def test_key_shows_a_chip_that_fades(app, xsession):
    screen, keys = xsession.screen, xsession.input
    wait_row_gone(screen)
    keys.tap("c")
    pressed = time.monotonic()
    left, right = wait_row(screen)
    assert abs((left + right) / 2 - 960) <= 3, (left, right)  # centred
    assert 36 <= right - left <= 60, (left, right)  # one short chip: "C" plus 2 x 14 px padding
    # Chips are dark boxes over the dim, 44 px high around the centre line.
    assert screen.pixel(960, ROW_Y - 24)[2] > 60 and screen.pixel(960, ROW_Y + 24)[2] > 60
    wait_row_gone(screen, timeout=4.0)
    assert 1.5 < time.monotonic() - pressed < 3.5  # faded over the 2 s fade time
    screen.wait_pixel(960, CHIP_PROBE_Y, DIMMED_RGB, tol=6)


def test_chord_and_held_key(app, xsession):
    screen, keys = xsession.screen, xsession.input
    wait_row_gone(screen)
    keys.tap("c")
    single = wait_row(screen)
    single_width = single[1] - single[0]
    wait_row_gone(screen)

    # Ctrl and C go down together: one report with both labels, two chips in one row.
    keys.tap("Control_L", "c", hold=0.3)
    time.sleep(0.2)
    left, right = wait_row(screen)
    assert right - left >= single_width + 40, (left, right, single_width)  # a "Ctrl" chip besides "C"
    assert right - left <= single_width + 120, (left, right, single_width)
    wait_row_gone(screen)

    # A key held for 1.5 s (auto-repeating) is reported once: one chip.
    keys.key_down("c")
    try:
        wait_row(screen)
        time.sleep(1.5)
        left, right = chip_row(screen) or (0, 0)
    finally:
        keys.key_up("c")
    assert abs((right - left) - single_width) <= 4, (left, right, single_width)

