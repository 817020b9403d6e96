"""F1 to F6 and the drawing modes, driven by synthetic keys and drags."""

import math
import time

import pytest

from harness.program import BACKGROUND_RGB, DIMMED_RGB
from harness.drawing import KEY_ORDERS, held, key_steps, mode
from harness.procs import wait_until
from harness.screen import hex_rgb, near
from harness.target import ClickTarget
from harness.xinput import line

PINK, BLUE = hex_rgb("#ff3da7"), hex_rgb("#4cc2ff")
FAR = (1700, 150)  # never drawn on, far from every pointer position used here


@pytest.fixture(scope="module")
def app(launcher, xsession):
    program = launcher.start()
    xsession.input.move(960, 700)
    return program.wait_overlay_drawing(FAR)


@pytest.fixture(scope="module")
def target(app, xsession):
    target = ClickTarget(xsession.display_name, 100, 660, 500, 180)
    yield target
    target.close()


@pytest.fixture(autouse=True)
def clean_slate(app, xsession):
    """Each test starts with nothing drawn and the dim on."""
    yield
    xsession.input.tap("F4")


def arrow_mid(p0, p1):
    """Where the drawn arrow's curve passes halfway: the bend lies right of the drag direction."""
    dx, dy = p1[0] - p0[0], p1[1] - p0[1]
    length = math.hypot(dx, dy)
    bend = min(80, 0.22 * length)
    nx, ny = -dy / length, dx / length
    return (round((p0[0] + p1[0]) / 2 + nx * bend / 2), round((p0[1] + p1[1]) / 2 + ny * bend / 2))


def draw_arrow(xs, p0, p1, button="left"):
    with mode(xs, "F2", p0):
        xs.input.drag(line(p0, p1, 16), button=button, step_s=0.03)


def test_f2_held_takes_input_and_draws_arrows_that_stay(app, xsession, target):
    screen, inp, windows = xsession.screen, xsession.input, xsession.windows
    tx, ty, tw, th = windows.geometry(target.window)
    inside_target = (tx + 50, ty + th // 2)
    inp.move(*inside_target)
    time.sleep(0.2)
    cursor_outside_modes = screen.cursor()

    started = time.monotonic()
    with mode(xsession, "F2", (400, 250)):
        # The module's first drawing: the first press on the overlay must draw too.
        time.sleep(max(0.0, 1.0 - (time.monotonic() - started)))  # auto-repeating by now
        inp.drag(line((400, 250), (800, 250), 20), step_s=0.03)
        inp.drag(line((400, 520), (800, 520), 20), button="right", step_s=0.03)
        since = target.mark()
        inp.click(*inside_target)
        time.sleep(0.5)
        assert target.presses_since(since) == []  # the overlay takes the click while F2 is held
        assert time.monotonic() - started > 2.0  # held for two seconds

    screen.wait_pixel(*arrow_mid((400, 250), (800, 250)), PINK, tol=30)
    screen.wait_pixel(*arrow_mid((400, 520), (800, 520)), BLUE, tol=30)
    time.sleep(0.5)
    assert near(screen.pixel(*arrow_mid((400, 250), (800, 250))), PINK, 30)  # stays after the release

    # Released: click-through again, and the usual pointer.
    inp.move(*inside_target)
    wait_until(lambda: screen.cursor() == cursor_outside_modes, 5, "the pointer's own image back")
    since = target.mark()
    inp.click(*inside_target)
    assert target.wait_press(since)[0] == 1


def stroke_thickness(screen, x, y0, y1):
    """Rows of solid stroke colour in one column across a horizontal stroke."""
    region = screen.region(x, y0, 1, y1 - y0)
    return sum(1 for y in range(y0, y1) if region.at(x, y)[0] >= 180)


def test_f2_release_keeps_a_finished_arrow_and_drops_one_still_dragged(app, xsession):
    inp, screen = xsession.input, xsession.screen
    finished, dragged = ((400, 250), (800, 250)), ((400, 450), (800, 450))
    with mode(xsession, "F2", finished[0]):
        inp.drag(line(*finished, 20), step_s=0.03)
        time.sleep(0.03)  # F2 goes up right after the button: the arrow was finished
    screen.wait_pixel(*arrow_mid(*finished), PINK, tol=30)

    with mode(xsession, "F2", dragged[0]):
        inp.down("left")
        for point in line(*dragged, 20)[1:]:
            inp.move(*point)
            time.sleep(0.03)
        screen.wait_pixel(*arrow_mid(*dragged), PINK, tol=30)
    time.sleep(0.3)
    inp.up("left")  # F2 went up during the drag: the arrow vanishes
    screen.wait_pixel(*arrow_mid(*dragged), DIMMED_RGB, tol=6)
    assert near(screen.pixel(*arrow_mid(*finished)), PINK, 30)


def test_f3_stroke_is_thicker_where_drawn_slowly(app, xsession):
    screen, inp = xsession.screen, xsession.input
    y = 420
    with mode(xsession, "F3", (1000, y)):
        inp.move(1000, y)
        time.sleep(0.1)
        inp.down("left")
        for x in range(1001, 1061):  # 1 px every 25 ms: 0.04 px/ms, the slow end
            time.sleep(0.025)
            inp.move(x, y)
        for x in range(1160, 1861, 100):  # 100 px every 16 ms: far above the fast end
            time.sleep(0.016)
            inp.move(x, y)
        time.sleep(0.1)
        inp.up("left")
    time.sleep(0.7)  # the click's pulse at the start is gone

    slow = sorted(stroke_thickness(screen, x, y - 20, y + 20) for x in (1015, 1025, 1035, 1045))
    fast = sorted(stroke_thickness(screen, x, y - 20, y + 20) for x in (1310, 1410, 1510, 1610))
    # 8 px wide where slow, 1.5 px where fast; the glow adds a little to both.
    assert slow[1] >= 6, (slow, fast)
    assert slow[1] >= fast[2] + 4, (slow, fast)
    assert max(screen.pixel(x, y)[0] for x in (1310, 1410, 1510, 1610)) >= 120  # but drawn


def test_f4_and_escape_in_a_mode_erase_drawings(app, xsession):
    screen, inp = xsession.screen, xsession.input
    p0, p1 = (400, 250), (800, 250)
    mid = arrow_mid(p0, p1)

    draw_arrow(xsession, p0, p1)
    screen.wait_pixel(*mid, PINK, tol=30)
    inp.tap("F4")
    screen.wait_pixel(*mid, DIMMED_RGB, tol=6)

    draw_arrow(xsession, p0, p1)
    screen.wait_pixel(*mid, PINK, tol=30)
    inp.tap("Escape")  # no mode on: nothing is erased
    time.sleep(0.5)
    assert near(screen.pixel(*mid), PINK, 30)
    with held(inp, "F2"):
        time.sleep(0.3)
        inp.tap("Escape")
        screen.wait_pixel(*mid, DIMMED_RGB, tol=6)


def test_f5_hides_and_shows_the_overlay_with_its_drawings(app, xsession):
    screen, inp, windows = xsession.screen, xsession.input, xsession.windows
    overlay = app.overlay()
    mid = arrow_mid((400, 250), (800, 250))
    draw_arrow(xsession, (400, 250), (800, 250))
    screen.wait_pixel(*mid, PINK, tol=30)

    inp.tap("F5")
    wait_until(lambda: not windows.viewable(overlay), 5, "the overlay to hide")
    screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
    screen.wait_pixel(*mid, BACKGROUND_RGB, tol=4)

    inp.tap("F5")
    wait_until(lambda: windows.viewable(overlay), 5, "the overlay to show again")
    screen.wait_pixel(*mid, PINK, tol=30)
    screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)


def test_f1_toggles_the_dim(app, xsession):
    screen, inp = xsession.screen, xsession.input
    inp.tap("F1")
    screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
    inp.tap("F1")
    screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)


def test_f6_shows_and_focuses_the_settings_window(app, xsession):
    windows = xsession.windows
    settings = app.settings()
    xsession.input.tap("F6")
    wait_until(lambda: windows.viewable(settings) and windows.active() == settings.id, 15,
               "the settings window to show with the focus")
    xsession.input.tap("F6")  # again: it stays
    time.sleep(0.3)
    assert windows.viewable(settings)
    windows.request_close(settings)
    wait_until(lambda: not windows.viewable(settings), 10, "the settings window to hide")


def test_altgr_with_an_f_key_is_not_the_hotkey_in_our_own_windows(app, xsession):
    windows, screen, inp = xsession.windows, xsession.screen, xsession.input
    settings = app.settings()
    inp.tap("F6")
    wait_until(lambda: windows.viewable(settings) and windows.active() == settings.id, 15,
               "the settings window to show with the focus")
    try:
        inp.tap("ISO_Level3_Shift", "F1")  # AltGr: Mod5, reported by the server as a modifier
        time.sleep(1.0)
        assert near(screen.pixel(*FAR), DIMMED_RGB, 6), "AltGr+F1 toggled the dim"
        inp.tap("F1")  # the plain key, with the same window focused, still is the hotkey
        screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
        inp.tap("F1")
        screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)
    finally:
        windows.request_close(settings)
        wait_until(lambda: not windows.viewable(settings), 10, "the settings window to hide")


def test_a_second_start_opens_the_first_copys_settings_and_ends_with_0(app, launch, xsession):
    """One program per session: the second start finds the first on the session
    bus, hands it the request, and ends before it grabs anything."""
    windows = xsession.windows
    settings = app.settings()
    second = launch.start(wait=False)
    assert second.wait_exit(timeout=30) == 0, second.stderr()[-2000:]
    assert "already runs in this session" in second.stderr(), second.stderr()[-2000:]
    assert "keyboard thread up" not in second.stderr()
    wait_until(lambda: windows.viewable(settings), 15, "the first copy's settings window to show")
    windows.request_close(settings)
    wait_until(lambda: not windows.viewable(settings), 10, "the settings window to hide")
    # The window manager moves the focus on once the window is gone; a key
    # pressed meanwhile may go to its handling of the close.
    wait_until(lambda: xsession.display.get_input_focus().focus != settings, 5,
               "the focus to leave the settings window")

    assert app.running()
    xsession.input.tap("F1")
    xsession.screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
    xsession.input.tap("F1")
    xsession.screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)


def overlay_hidden(app, xsession):
    return not xsession.windows.viewable(app.overlay())


def dim_off(app, xsession):
    return near(xsession.screen.pixel(*FAR), BACKGROUND_RGB, 4)


@pytest.mark.parametrize("order", KEY_ORDERS)
@pytest.mark.parametrize("hold", ["F2", "F3"])
@pytest.mark.parametrize("key, toggled", [("F5", overlay_hidden), ("F1", dim_off)])
def test_a_key_around_a_drawing_hold_acts_once(app, xsession, target, key, toggled, hold, order):
    inp = xsession.input
    tx, ty, tw, th = xsession.windows.geometry(target.window)
    inside_target = (tx + 50, ty + th // 2)
    inp.move(*inside_target)
    for press, name in key_steps(order, hold, key):
        (inp.key_down if press else inp.key_up)(name)
        time.sleep(0.15)
    wait_until(lambda: toggled(app, xsession), 5, f"{key} to act once")
    time.sleep(0.3)
    assert toggled(app, xsession), f"{key} acted twice"

    # The next press alone undoes it, as after a press made on its own.
    inp.tap(key)
    wait_until(lambda: not toggled(app, xsession), 5, f"the next {key} to act")
    screen_dimmed = wait_until(lambda: near(xsession.screen.pixel(*FAR), DIMMED_RGB, 6), 5,
                               "the overlay dimmed again")
    assert screen_dimmed
    # The hold is over: clicks go through to the window beneath again.
    since = target.mark()
    inp.click(*inside_target)
    assert target.wait_press(since)[0] == 1
