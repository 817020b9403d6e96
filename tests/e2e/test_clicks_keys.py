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
    try:
        # A pulse lives 500 ms from the sample that reports the press, so seeing
        # it at all shows it was made at the press; how soon is the benchmark's.
        wait_until(lambda: is_pulse(screen.pixel(*probe)), 2.0, f"a {button} pulse at {probe}",
                   interval=0.01)
        seen = time.monotonic()
    finally:
        mouse.up(button)
    screen.wait_pixel(*probe, BACKGROUND_RGB, tol=4, timeout=1.5)  # gone, the hole shows again
    assert time.monotonic() - seen < 1.0


def chip_row(screen, darkest_blue=65):
    """(left, right) x extent of the chip row on the probe line, or None.

    A chip at full opacity over the dim has blue near 36 against the dim's 86.
    The default threshold sees a chip at its full width for the first 1.2 s of
    its 2 s fade; 80 sees it nearly to the end (and a few pixels of shadow).
    """
    region = screen.region(0, CHIP_PROBE_Y, 1920, 1)
    dark = [x for x in range(1920) if region.at(x, CHIP_PROBE_Y)[2] < darkest_blue]
    return (dark[0], dark[-1]) if dark else None


def wait_row_gone(screen, timeout=4.0):
    wait_until(lambda: chip_row(screen, 80) is None, timeout, "the chip row to fade away")


def wait_row(screen, timeout=1.8):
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
    wait_row_gone(screen, timeout=3.5)
    assert time.monotonic() - pressed < 3.5  # faded within the 2 s fade time (and a margin)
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
    rows = []

    def both_chips():
        rows.append(chip_row(screen))
        return rows[-1] and rows[-1][1] - rows[-1][0] >= single_width + 40  # "Ctrl" besides "C"

    wait_until(both_chips, 1.8, lambda: f"a row of two chips (one is {single_width} px), saw {rows[-3:]}")
    left, right = rows[-1]
    assert right - left <= single_width + 120, (left, right, single_width)
    wait_row_gone(screen)

    # A key held for 1 s (auto-repeating after 0.66 s) is reported once: one chip.
    keys.key_down("c")
    try:
        wait_row(screen)
        time.sleep(1.0)
        row = chip_row(screen, 80)
    finally:
        keys.key_up("c")
    assert row is not None
    assert (row[1] - row[0]) < single_width + 20, (row, single_width)
