"""The tray icon in a plain XEmbed tray (trayer) and the actions of its menu."""

import time

import pytest

from harness.program import BACKGROUND_RGB, DIMMED_RGB
from harness.procs import wait_until
from harness.screen import hex_rgb

XSESSION = {"tray": True}
FAR = (200, 900)
PINK = hex_rgb("#ff3da7")

# Keyboard steps from the top of the menu: the disabled about line and the
# separators are skipped by the menu's own navigation.
TOGGLE, SPOTLIGHT, CLEAR, SETTINGS, QUIT = 1, 2, 3, 4, 5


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


def choose(xsession, steps):
    popup = open_menu(xsession)
    for _ in range(steps):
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


def test_menu_toggles_the_overlay_and_the_spotlight(app, xsession):
    windows, screen = xsession.windows, xsession.screen
    overlay = app.overlay()
    choose(xsession, TOGGLE)
    wait_until(lambda: not windows.viewable(overlay), 10, "the overlay to hide")
    screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
    choose(xsession, TOGGLE)
    wait_until(lambda: windows.viewable(overlay), 10, "the overlay to show")
    screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)

    choose(xsession, SPOTLIGHT)
    screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
    choose(xsession, SPOTLIGHT)
    screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)


def test_menu_clears_drawings(app, xsession):
    screen, inp = xsession.screen, xsession.input
    inp.move(400, 500)
    time.sleep(0.1)
    inp.key_down("F2")
    try:
        time.sleep(0.5)
        inp.drag([(400 + 20 * i, 500) for i in range(21)], step_s=0.03)
    finally:
        inp.key_up("F2")
    mid = (600, 540)  # the arrow bows 80 px to the right of its direction: down, halfway 40
    screen.wait_pixel(*mid, PINK, tol=30)
    choose(xsession, CLEAR)
    screen.wait_pixel(*mid, DIMMED_RGB, tol=6)


def test_menu_opens_the_settings_window(app, xsession):
    windows = xsession.windows
    settings = app.settings()
    choose(xsession, SETTINGS)
    wait_until(lambda: windows.viewable(settings) and windows.active() == settings.id, 15,
               "the settings window to show with the focus")
    windows.request_close(settings)
    wait_until(lambda: not windows.viewable(settings), 10, "the settings window to hide")


def test_quit_ends_the_program_with_exit_code_0(app, xsession):
    choose(xsession, QUIT)
    assert app.wait_exit(timeout=20) == 0
    wait_until(lambda: not xsession.tray_icons(), 10, "the icon to leave the tray")
