"""Start-up, overlay placement, the spotlight, click-through and the settings window's close."""

import math

import pytest

from harness.program import BACKGROUND_RGB, DIMMED_RGB, SETTINGS_TITLE
from harness.screen import near, scale
from harness.target import TARGET_RGB, ClickTarget
from harness.procs import wait_until

FAR = (120, 1000)  # far from the pointer's start at the screen's centre


@pytest.fixture(scope="module")
def app(launcher):
    return launcher.start().wait_overlay_drawing(FAR)


def test_startup_log_and_overlay_placement(app, xsession):
    lines = app.log_lines()
    assert "[vexa-glowdeck] monitor: pos=(0,0) size=(1920x1080) scale=1" in lines
    assert "[vexa-glowdeck] mouse thread up, scale=1" in lines
    assert "[vexa-glowdeck] keyboard thread up" in lines
    assert lines.index("[vexa-glowdeck] monitor: pos=(0,0) size=(1920x1080) scale=1") < lines.index(
        "[vexa-glowdeck] keyboard thread up")

    windows = xsession.windows
    overlay = app.overlay()
    assert windows.geometry(overlay) == (0, 0, 1920, 1080)
    state = overlay.get_full_property(windows.atom("_NET_WM_STATE"), 0)
    flags = set(state.value) if state else set()
    assert windows.atom("_NET_WM_STATE_ABOVE") in flags
    assert windows.atom("_NET_WM_STATE_SKIP_TASKBAR") in flags


def test_spotlight_hole_follows_the_pointer(app, xsession):
    screen, mouse = xsession.screen, xsession.input
    first, second = (600, 400), (1300, 700)

    mouse.move(*first)
    screen.wait_pixel(first[0] + 20, first[1], BACKGROUND_RGB, tol=4)
    screen.wait_pixel(first[0] + 400, first[1] + 250, DIMMED_RGB, tol=6)
    # 110 px out (0.85 x radius 130) lies on the soft edge: 0.55 x (110 - 91) / 39 of black.
    edge = screen.pixel(first[0] + 110, first[1])
    assert near(edge, scale(BACKGROUND_RGB, 1 - 0.55 * 19 / 39), 8), edge
    assert all(d + 4 < e < b - 4 for d, e, b in zip(DIMMED_RGB, edge, BACKGROUND_RGB)), edge

    mouse.move(*second)
    screen.wait_pixel(second[0] - 20, second[1], BACKGROUND_RGB, tol=4)
    screen.wait_pixel(*first, DIMMED_RGB, tol=6)


def spotlight_profile_errors(region, centre, radius=130, dim=0.55, edge_blur=0.3):
    """Pixels of `region` off the expected dim by more than 3 levels: black at
    `dim` cleared by a ramp from `1 - edge_blur` of the radius to the radius."""
    inner = (1 - edge_blur) * radius
    errors = []
    for x, y, colour in region.pixels():
        d = math.hypot(x + 0.5 - centre[0], y + 0.5 - centre[1])
        alpha = dim * min(max((d - inner) / (radius - inner), 0.0), 1.0)
        expected = scale(BACKGROUND_RGB, 1 - alpha)
        if not near(colour, expected, 3):
            errors.append(((x, y), colour, expected))
    return errors


@pytest.mark.parametrize("centre", [(700, 400), (30, 1070)], ids=["inside", "corner"])
def test_spotlight_pixels_match_the_soft_edged_hole_everywhere(app, xsession, centre):
    # Around the hole and across the lines where the dim around it meets it,
    # including the hole cut by the screen's edges.
    screen, mouse = xsession.screen, xsession.input
    mouse.move(*centre)
    screen.wait_pixel(centre[0] + 5, centre[1] - 5, BACKGROUND_RGB, tol=4)
    x0, y0 = max(0, centre[0] - 180), max(0, centre[1] - 180)
    x1, y1 = min(1920, centre[0] + 180), min(1080, centre[1] + 180)
    region = screen.region(x0, y0, x1 - x0, y1 - y0)
    errors = spotlight_profile_errors(region, centre)
    assert errors == [], f"{len(errors)} pixels off, first {errors[:3]}"


def test_click_passes_through_to_the_window_beneath(app, xsession):
    target = ClickTarget(xsession.display_name, 200, 300, 600, 300)
    try:
        x, y, w, h = xsession.windows.geometry(target.window)
        # The overlay lies over the target: away from the pointer, the target shows dimmed.
        xsession.input.move(x + 60, y + h // 2)
        xsession.screen.wait_pixel(x + w - 20, y + h // 2, scale(TARGET_RGB, 0.45), tol=6)

        since = target.mark()
        xsession.input.click(x + 60, y + h // 2)
        button, px, py = target.wait_press(since)
        assert (button, px, py) == (1, x + 60, y + h // 2)
    finally:
        target.close()


def test_closing_the_settings_window_hides_it(app, xsession):
    windows, keys = xsession.windows, xsession.input
    settings = app.settings()
    assert windows.mapped_state(settings) == "unmapped"  # created hidden

    keys.tap("F6")
    wait_until(lambda: windows.viewable(settings) and windows.active() == settings.id, 15,
               "the settings window to show with the focus")

    keys.tap("Alt_L", "F4")  # the window manager's close, as a user does it
    wait_until(lambda: windows.mapped_state(settings) == "unmapped", 10, "the settings window to hide")
    assert windows.find(SETTINGS_TITLE) == [settings]  # still there, the same window

    keys.tap("F6")
    wait_until(lambda: windows.viewable(settings), 15, "the settings window to show again")
    windows.request_close(settings)  # the close button's request to the window manager
    wait_until(lambda: windows.mapped_state(settings) == "unmapped", 10, "the settings window to hide")
    assert app.running()


@pytest.mark.parametrize("xsession", [{"primary": False}], indirect=True, ids=["no-primary"])
def test_start_without_a_primary_monitor(launch, xsession):
    program = launch.start()  # returns once both samplers are up: setup ran to its end
    lines = program.log_lines()
    assert "[vexa-glowdeck] no primary monitor" in lines
    assert not any(line.startswith("[vexa-glowdeck] monitor:") for line in lines)
    overlay = program.overlay()
    assert xsession.windows.geometry(overlay)[2:] == (1440, 900)  # kept its configured size
    assert program.running()
