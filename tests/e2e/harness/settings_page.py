"""The settings window's page, driven from the keyboard as a user does."""

import time

from .procs import wait_until
from .screen import hex_rgb

ACCENT = hex_rgb("#ff3da7")  # the sliders' fill


def autostart_entries(program):
    """The start-at-login entries in the program's XDG config home."""
    return sorted(program.autostart_dir.glob("*.desktop")) if program.autostart_dir.is_dir() else []


def open_misc_tab_and_focus_autostart(xsession, window):
    """Clicks the first tab, then Tab to the last one ("Misc"), opens it, and Tab to its checkbox."""
    x, y, _, _ = xsession.windows.geometry(window)
    keys = xsession.input
    keys.click(x + 40, y + 24)  # "Spotlight", at the left of the tab bar
    time.sleep(0.7)  # the click's pulse fades
    for _ in range(3):
        keys.tap("Tab", hold=0.05)
    keys.tap("space", hold=0.05)
    time.sleep(0.3)
    keys.tap("Tab", hold=0.05)
    time.sleep(0.2)


def wait_settings_shown(xsession, window, timeout=15):
    """Waits for the settings window to show with the focus (after F6)."""
    windows = xsession.windows
    wait_until(lambda: windows.viewable(window) and windows.active() == window.id, timeout,
               "the settings window to show with the focus")
