"""The tray icon in a plain XEmbed tray (trayer) and the actions of its menu."""

import time

import pytest

from harness.program import DIMMED_RGB
from harness.procs import wait_until
from harness.tray_actions import (CLEAR, FAR, QUIT, SETTINGS, SPOTLIGHT, TOGGLE, check_clear,
                                  check_settings, check_toggle_and_spotlight)

XSESSION = {"tray": True}

# Keyboard steps from the top of the menu: the disabled about line and the
# separators are skipped by the menu's own navigation.
STEPS = {TOGGLE: 1, SPOTLIGHT: 2, CLEAR: 3, SETTINGS: 4, QUIT: 5}


@pytest.fixture(scope="module")
def app(launcher, xsession):
    program = launcher.start()
    xsession.input.move(960, 540)
    return program.wait_overlay_drawing(FAR)


def tray_icon(xsession):
    icons = wait_until(xsession.tray_icons, 30, "an icon embedded in the tray")
    assert len(icons) == 1, icons
    return icons[0]


def open_menu(xsession, button="left"):
    x, y, w, h = xsession.windows.geometry(tray_icon(xsession))
    before = set(w.id for w in xsession.windows.override_redirect_popups())
    xsession.input.click(x + w // 2, y + h // 2, button=button)
    popup = wait_until(lambda: [w for w in xsession.windows.override_redirect_popups() if w.id not in before],
                       10, f"the tray menu to open on a {button} click")[0]
    xsession.input.move(960, 700)  # off the menu, so only the keys select
    time.sleep(0.2)
    return popup


def choose(xsession, label):
    popup = open_menu(xsession)
    for _ in range(STEPS[label]):
        xsession.input.tap("Down", hold=0.05)
        time.sleep(0.05)
    xsession.input.tap("Return", hold=0.05)
    wait_until(lambda: not xsession.windows.viewable(popup), 10, "the menu to close")


def test_icon_is_shown_and_both_buttons_open_the_menu(app, xsession):
    icon = tray_icon(xsession)
    x, y, w, h = xsession.windows.geometry(icon)
    assert 16 <= w <= 64 and 16 <= h <= 64, (w, h)
    colours = {c for _, _, c in xsession.screen.region(x, y, w, h).pixels()}
    assert len(colours) > 8  # an image, not an empty socket

    for button in ("left", "right"):
        popup = open_menu(xsession, button)
        xsession.input.tap("Escape", hold=0.05)
        wait_until(lambda: not xsession.windows.viewable(popup), 10, "the menu to close on Escape")
    # Opening the menu neither hid nor changed the overlay.
    assert xsession.windows.viewable(app.overlay())
    xsession.screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)
    # The log holds the program's own lines only: not the tray library's
    # notice of its own deprecation (libayatana-appindicator 0.5.94).
    assert [line for line in app.log_lines() if "appindicator" in line.lower()] == []


def test_menu_toggles_the_overlay_and_the_spotlight(app, xsession):
    check_toggle_and_spotlight(app, xsession, lambda label: choose(xsession, label))


def test_menu_clears_drawings(app, xsession):
    check_clear(xsession, lambda label: choose(xsession, label))


def test_menu_opens_the_settings_window(app, xsession):
    check_settings(app, xsession, lambda label: choose(xsession, label))


def test_quit_ends_the_program_with_exit_code_0(app, xsession):
    choose(xsession, QUIT)
    assert app.wait_exit(timeout=20) == 0
    wait_until(lambda: not xsession.tray_icons(), 10, "the icon to leave the tray")
