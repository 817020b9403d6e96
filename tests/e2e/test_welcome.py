"""The first-run welcome: shown in front while the flag is absent, and its two buttons."""

import time

import pytest

from harness.program import WELCOME_TITLE
from harness.procs import wait_until
from harness.screen import hex_rgb, near

PAGE_BG = hex_rgb("#0e0e14")
ACCENT = hex_rgb("#ff3da7")
LINK = hex_rgb("#4cc2ff")
AWAY = (60, 60)  # keeps the spotlight hole off the welcome window


def wait_welcome_shown(program, xsession):
    windows = xsession.windows
    welcome = program.window(WELCOME_TITLE)
    wait_until(lambda: windows.viewable(welcome) and windows.active() == welcome.id, 20,
               "the welcome window to show with the focus")
    return welcome


def buttons(xsession, welcome):
    """Centres of "Để sau" and "Bắt đầu dùng", found by the primary button's accent fill.

    The two buttons share the bottom row equally, so the first one mirrors the
    second about the window's vertical centre line.
    """
    x, y, w, h = xsession.windows.geometry(welcome)
    band = xsession.screen.wait_region(
        x, y + h - 110, w, 110, lambda r: r.count(lambda c: near(c, ACCENT, 12)) > 500,
        "the primary button drawn", timeout=20)
    pink = [(px, py) for px, py, c in band.pixels() if near(c, ACCENT, 12)]
    cx = (min(p[0] for p in pink) + max(p[0] for p in pink)) // 2
    cy = (min(p[1] for p in pink) + max(p[1] for p in pink)) // 2
    return (2 * x + w - cx, cy), (cx, cy)


def test_first_start_shows_the_welcome_in_front_and_start_records_the_flag(launch, xsession):
    windows, screen = xsession.windows, xsession.screen
    xsession.input.move(*AWAY)
    program = launch.start(onboarded=False)
    welcome = wait_welcome_shown(program, xsession)

    overlay = program.overlay()
    stacking = windows.stacking()
    assert stacking.index(welcome.id) > stacking.index(overlay.id)
    x, y, w, h = windows.geometry(welcome)
    screen.wait_pixel(x + 6, y + h // 2, PAGE_BG, tol=3)  # not under the dim

    _, start_button = buttons(xsession, welcome)
    xsession.input.click(*start_button)
    flag = program.app_dir / "onboarded"
    wait_until(lambda: flag.exists(), 10, "the first-run flag file")
    assert flag.read_bytes() == b"1"
    wait_until(lambda: not windows.find(WELCOME_TITLE), 10, "the welcome window to be closed")
    assert program.running()

    program.stop()
    again = launch.start(home=program.home).wait_overlay_drawing((1700, 1000))
    welcome = again.window(WELCOME_TITLE)  # created, hidden
    time.sleep(1.0)
    assert windows.mapped_state(welcome) == "unmapped"


def test_later_leaves_no_flag_and_the_welcome_returns(launch, xsession):
    windows = xsession.windows
    xsession.input.move(*AWAY)
    program = launch.start(onboarded=False)
    welcome = wait_welcome_shown(program, xsession)

    later_button, _ = buttons(xsession, welcome)
    xsession.input.click(*later_button)
    wait_until(lambda: not windows.find(WELCOME_TITLE), 10, "the welcome window to be closed")
    assert program.app_dir.is_dir()  # made by the setup step
    assert not (program.app_dir / "onboarded").exists()
    assert program.running()

    program.stop()
    again = launch.start(home=program.home)
    wait_welcome_shown(again, xsession)


@pytest.mark.parametrize("finish", ["start", "later"])
def test_the_settings_link_leaves_the_welcome_and_both_buttons_working(launch, xsession, finish):
    windows = xsession.windows
    xsession.input.move(*AWAY)
    program = launch.start(onboarded=False)
    welcome = wait_welcome_shown(program, xsession)
    x, y, w, h = windows.geometry(welcome)
    # The link "Mở System Settings →", the one text in the link colour.
    region = xsession.screen.wait_region(x, y, w, h // 2, lambda r: r.count(lambda c: near(c, LINK, 30)) > 20,
                                         "the link drawn", timeout=20)
    blue = [(px, py) for px, py, c in region.pixels() if near(c, LINK, 30)]
    xsession.input.click((min(p[0] for p in blue) + max(p[0] for p in blue)) // 2,
                         (min(p[1] for p in blue) + max(p[1] for p in blue)) // 2)
    # No handler opens the other system's address here, so the page falls back
    # to going there itself, which its view refuses: the page stays.
    program.wait_log(r"window onboarding: refused to go to an address outside the program's pages")
    time.sleep(0.5)
    assert windows.viewable(welcome)

    later_button, start_button = buttons(xsession, welcome)
    xsession.input.click(*(start_button if finish == "start" else later_button))
    wait_until(lambda: not windows.find(WELCOME_TITLE), 10, "the welcome window to be closed")
    assert (program.app_dir / "onboarded").exists() == (finish == "start")
    assert program.running()
