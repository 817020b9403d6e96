"""The settings window: live appearance changes and the start-at-login checkbox."""

import time

import pytest

from harness.program import BACKGROUND_RGB, DIMMED_RGB
from harness.procs import WaitTimeout, wait_until
from harness.screen import near
from harness.settings_page import (ACCENT, autostart_entries, open_misc_tab_and_focus_autostart,
                                   wait_settings_shown)

FAR = (200, 900)  # outside the settings window and far from it


@pytest.fixture(scope="module")
def app(launcher, xsession):
    program = launcher.start()
    xsession.input.move(960, 540)
    return program.wait_overlay_drawing(FAR)


@pytest.fixture(scope="module")
def settings(app, xsession):
    """The settings window, shown, with the positions of its three spotlight sliders.

    Each slider is found by its accent-coloured fill; its label (left part of
    the row) focuses it when clicked, without changing its value.
    """
    windows, screen, keys = xsession.windows, xsession.screen, xsession.input
    window = app.settings()
    keys.tap("F1")  # no dim while the sliders are looked for
    screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
    keys.tap("F6")
    wait_settings_shown(xsession, window)
    x, y, w, h = windows.geometry(window)

    def slider_rows(region):
        rows = sorted({py for px, py, c in region.pixels() if near(c, ACCENT, 30)})
        groups = []
        for row in rows:
            if groups and row - groups[-1][-1] <= 2:
                groups[-1].append(row)
            else:
                groups.append([row])
        return [sum(g) // len(g) for g in groups] if len(groups) == 3 else None

    band = screen.wait_region(x + w // 2, y, w // 2, h, slider_rows, "three sliders on the first tab",
                              timeout=20)
    radius_y, dim_y, blur_y = slider_rows(band)
    keys.tap("F1")
    screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)
    return {"window": window, "label_x": x + 40, "radius": radius_y, "dim": dim_y, "blur": blur_y}


def set_slider(xsession, settings, name, key, point, expected, tol):
    """Focuses the slider through its label and presses End or Home until `point` shows `expected`.

    On a loaded machine the label's click can reach the page after the key, so
    the pair is repeated a few times; the value only ever moves to the same end.
    """
    for attempt in range(4):
        xsession.input.click(settings["label_x"], settings[name])
        time.sleep(0.2)
        xsession.input.tap(key)
        try:
            return xsession.screen.wait_pixel(*point, expected, tol=tol, timeout=5)
        except WaitTimeout:
            if attempt == 3:
                raise
    return None


def test_dim_and_radius_sliders_change_the_overlay_live(app, xsession, settings):
    screen = xsession.screen
    # Dim opacity 100 %: black outside the hole.
    set_slider(xsession, settings, "dim", "End", FAR, (0, 0, 0), 3)

    # The pointer rests on the label; 200 px to its left lies outside the 130 px hole.
    outside = (settings["label_x"] - 200, settings["dim"])
    screen.wait_pixel(*outside, (0, 0, 0), tol=3)
    # Radius 300: the hole's clear centre now reaches 210 px.
    outside = (settings["label_x"] - 200, settings["radius"])
    set_slider(xsession, settings, "radius", "End", outside, BACKGROUND_RGB, 4)

    # Dim 0: no dim at all.
    set_slider(xsession, settings, "dim", "Home", FAR, BACKGROUND_RGB, 4)


def test_start_at_login_checkbox_creates_and_removes_the_entry(app, xsession, settings, binary):
    keys = xsession.input
    assert autostart_entries(app) == []
    open_misc_tab_and_focus_autostart(xsession, settings["window"])

    keys.tap("space")
    entries = wait_until(lambda: autostart_entries(app), 10, "an autostart entry")
    assert len(entries) == 1
    text = entries[0].read_text()
    exec_line = next(line for line in text.splitlines() if line.startswith("Exec="))
    assert str(binary.resolve()) in exec_line, exec_line

    keys.tap("space")
    wait_until(lambda: not autostart_entries(app), 10, "the autostart entry to be removed")


def test_refused_start_at_login_change_reverts_the_box_and_alerts(app, xsession, settings):
    windows, screen, keys = xsession.windows, xsession.screen, xsession.input
    window = settings["window"]
    keys.tap("F1")  # spotlight off: the settings window shows as it is
    x, y, w, h = windows.geometry(window)
    if app.autostart_dir.is_dir():
        app.autostart_dir.rmdir()
    app.autostart_dir.write_text("not a folder\n")  # the entry cannot be written
    try:
        open_misc_tab_and_focus_autostart(xsession, settings["window"])
        def light_area():
            # The alert is a light box over the dark page; the page has only light text.
            return screen.region(x, y, w, h).count(lambda c: min(c) >= 220, step=4)

        assert light_area() < 300
        keys.tap("space")
        wait_until(lambda: light_area() >= 1500, 10, "the alert over the settings page")
        assert autostart_entries(app) == []
        keys.tap("Return")  # dismiss the alert
        wait_until(lambda: light_area() < 300, 10, "the alert to close")
    finally:
        app.autostart_dir.unlink()

    # The box went back to unchecked: the next press enables (an unchecked box would disable).
    keys.tap("space")
    wait_until(lambda: autostart_entries(app), 10, "an autostart entry after the folder is writable again")
    keys.tap("space")
    wait_until(lambda: not autostart_entries(app), 10, "the autostart entry to be removed")
    keys.tap("F1")
