"""What the tray's action items must do, whichever tray host chooses them.

`choose(label)` picks the menu item with that label in the host at hand.
"""

import time

from .drawing import mode
from .procs import wait_until
from .program import BACKGROUND_RGB, DIMMED_RGB
from .screen import hex_rgb

TOGGLE = "Hi\u1ec7n / \u1ea8n overlay (F5)"
SPOTLIGHT = "B\u1eadt / t\u1eaft spotlight (F1)"
CLEAR = "Xo\u00e1 h\u00ecnh v\u1ebd + m\u0169i t\u00ean (F4)"
SETTINGS = "Settings\u2026 (F6)"
QUIT = "Quit"

PINK = hex_rgb("#ff3da7")
FAR = (200, 900)  # never drawn on, away from the tray and the menus


def check_toggle_and_spotlight(app, xsession, choose):
    windows, screen = xsession.windows, xsession.screen
    overlay = app.overlay()
    choose(TOGGLE)
    wait_until(lambda: not windows.viewable(overlay), 10, "the overlay to hide")
    screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
    choose(TOGGLE)
    wait_until(lambda: windows.viewable(overlay), 10, "the overlay to show")
    screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)

    choose(SPOTLIGHT)
    screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
    choose(SPOTLIGHT)
    screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)


def check_clear(xsession, choose):
    screen = xsession.screen
    with mode(xsession, "F2", (400, 500)):
        xsession.input.drag([(400 + 20 * i, 500) for i in range(21)], step_s=0.03)
        time.sleep(0.3)
    mid = (600, 540)  # the arrow bows 80 px to the right of its direction: down, halfway 40
    screen.wait_pixel(*mid, PINK, tol=30)
    choose(CLEAR)
    screen.wait_pixel(*mid, DIMMED_RGB, tol=6)


def check_settings(app, xsession, choose):
    windows = xsession.windows
    settings = app.settings()
    choose(SETTINGS)
    wait_until(lambda: windows.viewable(settings) and windows.active() == settings.id, 15,
               "the settings window to show with the focus")
    windows.request_close(settings)
    wait_until(lambda: not windows.viewable(settings), 10, "the settings window to hide")
