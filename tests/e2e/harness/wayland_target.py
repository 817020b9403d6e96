"""The native Wayland window beneath the overlay in the Wayland tests, and
what the tests look for on the screen above it."""

import sys
import time
from pathlib import Path

from .procs import Proc, WaitTimeout, wait_until

TARGET_APP = Path(__file__).parent / "wayland_target_app.py"
DRAWING_HOLD_S = 6.0  # how long the drawing checks hold F2


def is_dimmed(undimmed):
    """About 45 % of the colour the window shows without the overlay."""
    return lambda c: all(abs(v - 0.45 * u) <= 8 for v, u in zip(c, undimmed))


def is_pink(c):
    """The arrow's colour."""
    return c[0] >= 150 and c[0] > c[1] + 60


def is_blue_pulse(c):
    """A right click's pulse (#4cc2ff) over the light window: blue well above red."""
    return c[2] - c[0] >= 30


def hole_centre(frame, at, level_in, level_out, reach=180):
    """The spotlight hole's centre round `at`, from where the brightness
    (sum of the channels) along the row and the column through `at` crosses
    halfway between `level_in`, inside the hole, and `level_out`, under the
    dim; the background must be plain for `reach` px around."""
    half = (level_in + level_out) / 2

    def edge(dx, dy):
        for step in range(1, reach):
            if sum(frame.pixel(at[0] + dx * step, at[1] + dy * step)) < half:
                return step
        raise AssertionError(f"no edge of the hole within {reach} px of {at} towards {(dx, dy)}")

    left, right, up, down = edge(-1, 0), edge(1, 0), edge(0, -1), edge(0, 1)
    return at[0] + (right - left) / 2, at[1] + (down - up) / 2


def wait_pixel(session, x, y, predicate, what, timeout=10.0):
    """Waits until the colour at (x, y) of the session's screenshots satisfies `predicate`."""
    last = []

    def check():
        colour = session.frame().pixel(x, y)
        last[:] = [colour]
        return predicate(colour)

    return wait_until(check, timeout, lambda: f"{what} at ({x},{y}), last seen {last}",
                      interval=0.1)


def drag(pointer, start, end, button=0x110):
    """A drag in 20 steps from just beside `start` to `end`."""
    pointer.move(start[0] + 2, start[1])
    pointer.button(button, True)
    for i in range(1, 21):
        pointer.move(start[0] + (end[0] - start[0]) * i / 20,
                     start[1] + (end[1] - start[1]) * i / 20)
        time.sleep(0.02)
    pointer.button(button, False)


def wait_overlay_has_pointer(session, at, shape_before):
    """Moves the pointer about `at`, as a hand on the mouse does, until the
    cursor is no longer `shape_before`: the overlay has the pointer. Only
    where the session can tell the cursor's shape (GNOME); elsewhere the
    drag's own first moves do."""
    if shape_before is None:
        return
    def moved_in():
        for dx in (3, 2, 1):
            session.pointer.move(at[0] + dx, at[1])
        return session.cursor() != shape_before
    wait_until(moved_in, 5, "the overlay to take the pointer (the cursor to change)", interval=0.1)


def cursor_shape(session):
    return session.cursor() if hasattr(session, "cursor") else None


def pink_between(session, start, end):
    """The arrow-coloured points round the middle of a drag from `start` to `end`."""
    mid = ((start[0] + end[0]) // 2, (start[1] + end[1]) // 2)
    frame = session.frame()
    return [(x, y) for x in range(mid[0] - 40, mid[0] + 41, 2)
            for y in range(mid[1] - 60, mid[1] + 61, 2) if is_pink(frame.pixel(x, y))]


def hold_f2_and_draw(session, start, end, clicks=None, attempts=2):
    """Holds F2, waits for the overlay to take the pointer and drags from
    `start` to `end` until an arrow shows; returns the F2 hold, still held.
    With `clicks` (the window beneath's count), the drag must reach no window.

    NOTE: on headless GNOME 43 the overlay now and then does not take the
    pointer after F2's press (under load, about one drag in five; the cause
    is not found): the drag is then tried once more with a new press, so
    the check still fails when drawing does not work at all."""
    for attempt in range(attempts):
        session.pointer.move(*start)
        shape = cursor_shape(session)
        # Held well past the drag: on a busy machine the page may take a
        # second or two to take in the drag, and F2's release before that
        # ends the mode with the arrow unmade.
        holder = session.hold("F2", DRAWING_HOLD_S)
        try:
            time.sleep(0.8)  # the overlay takes the pointer
            wait_overlay_has_pointer(session, start, shape)
            # NOTE: wlroots moves the pointer's focus to the surface beneath it
            # only when the pointer moves; a hand on the mouse always does (the
            # drag starts 2 px aside).
            before = clicks() if clicks else None
            drag(session.pointer, start, end)
            # The page draws on its next frames: a busy machine may take a moment.
            wait_until(lambda: pink_between(session, start, end), 3,
                       "an arrow drawn between the drag's ends")
            if clicks:
                assert clicks() == before, "the drag went to the window beneath"
            return holder
        except WaitTimeout:
            holder.wait(timeout=10)
            if attempt + 1 == attempts:
                raise
        except BaseException:
            holder.wait(timeout=10)
            raise
    raise AssertionError("no attempt made")


def check_f2_drag_draws_an_arrow_that_stays(session, clicks, probe):
    """F2 held with a drag draws an arrow and the drag reaches no window;
    F2's release gives clicks back to the window beneath (`clicks()` counts
    its clicks; `probe` is a point on it), and the arrow stays until F4."""
    start, end = (300, 500), (900, 250)
    hold_f2_and_draw(session, start, end, clicks).wait(timeout=10)
    time.sleep(0.5)
    before = clicks()
    session.pointer.click(*probe)
    wait_until(lambda: clicks() == before + 1, 5, "the click after F2's release")
    assert pink_between(session, start, end), "the arrow went with F2's release"
    session.tap("F4")
    wait_until(lambda: not pink_between(session, start, end), 3, "F4 to erase the arrow")


def check_escape_while_f2_is_held_erases(session):
    """A drag while F2 is held draws an arrow, and Escape, still holding F2, erases it."""
    start, end = (300, 500), (900, 250)
    holder = hold_f2_and_draw(session, start, end)
    try:
        session.tap("Escape")
        wait_until(lambda: not pink_between(session, start, end), 2, "Escape to erase the arrow")
    finally:
        holder.wait(timeout=10)


def start_target(session, *points):
    """Starts a native Wayland GTK 3 window filling the output, counting its
    clicks; returns (process, clicks(), the colours at `points` before any
    overlay)."""
    out = session.workdir / "target.out"
    env = dict(session.env, GDK_BACKEND="wayland")
    proc = Proc("target", [sys.executable, str(TARGET_APP)], env, stdout=open(out, "wb"),
                stderr=open(f"{out}.err", "wb"))
    wait_until(lambda: out.exists() and "ready" in out.read_text(), 20, "the target window")
    time.sleep(0.5)
    frame = session.frame()
    return (proc, lambda: out.read_text().split().count("clicked"),
            [frame.pixel(*point) for point in points])
