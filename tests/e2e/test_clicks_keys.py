"""Click pulses and keystroke chips, read back from the screen.

The program here cannot reach an accessibility bus, so it cannot recognise
password fields: it says so once, and keys show as they always did.
"""

import subprocess
import time

import pytest

from harness.chips import AWAY, CHIP_PROBE_Y, ROW_Y, chip_row, wait_row, wait_row_gone
from harness.program import BACKGROUND_RGB, DIMMED_RGB
from harness.procs import wait_until


NO_A11Y_BUS = {"AT_SPI_BUS_ADDRESS": "unix:path=/nonexistent/at-spi-bus"}
QUICK_TRIALS = 6


@pytest.fixture(scope="module")
def app(launcher, xsession):
    program = launcher.start(extra_env=NO_A11Y_BUS)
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
    # Gone, the hole shows again: one pulse of 500 ms, drawn by frames that a
    # loaded machine may hold up by a few hundred milliseconds.
    screen.wait_pixel(*probe, BACKGROUND_RGB, tol=4, timeout=1.5)
    assert time.monotonic() - seen < 1.6


@pytest.mark.parametrize("sender", ["xdotool", "xtest"])
def test_a_click_with_no_delay_always_shows_its_pulse(app, xsession, sender):
    """Press and release fall between two pointer samples; the sample still shows the press."""
    screen, mouse = xsession.screen, xsession.input
    at = (700, 500)
    mouse.move(*at)
    probe = (at[0] + 15, at[1])
    for trial in range(QUICK_TRIALS):
        screen.wait_pixel(*probe, BACKGROUND_RGB, tol=4)  # the previous pulse has gone
        if sender == "xdotool":
            subprocess.run(["xdotool", "click", "1"], env=xsession.env, check=True, timeout=20)
        else:
            mouse.quick_click("left")
        wait_until(lambda: is_pink_pulse(screen.pixel(*probe)), 1.5,
                   f"a pulse for click {trial + 1} of {QUICK_TRIALS}", interval=0.01)


@pytest.mark.parametrize("sender", ["xdotool", "xtest"])
def test_a_key_tapped_with_no_delay_always_shows_its_chip(app, xsession, sender):
    """Press and release fall between two keyboard samples; the key still shows."""
    screen, keys = xsession.screen, xsession.input
    for trial, key in enumerate("qwerty"[:QUICK_TRIALS]):
        wait_row_gone(screen)
        if sender == "xdotool":
            subprocess.run(["xdotool", "key", key], env=xsession.env, check=True, timeout=20)
        else:
            keys.quick_tap(key)
        wait_until(lambda: chip_row(screen), 1.8, f"a chip for tap {trial + 1} of {QUICK_TRIALS}",
                   interval=0.01)


def test_without_an_accessibility_bus_the_log_says_so_once(app, xsession):
    lines = [line for line in app.log_lines() if "password fields" in line]
    assert len(lines) == 1, app.log_lines()
    assert lines[0].startswith("[vexa-glowdeck] password fields cannot be recognised ("), lines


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
