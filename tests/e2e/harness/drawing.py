"""Holding a drawing mode key until the overlay page is ready to draw."""

import contextlib
import time

from .procs import wait_until


@contextlib.contextmanager
def held(keys, name):
    keys.key_down(name)
    try:
        yield
    finally:
        keys.key_up(name)


@contextlib.contextmanager
def mode(xs, key, at):
    """Holds F2 or F3 with the pointer at `at`, until the page shows its drawing cursor.

    The overlay's own cursor is hidden ("none", an empty image) until the page
    has the mode on and sets the crosshair, so a visible image that differs
    from the desktop's pointer means the page is ready to draw.
    """
    xs.input.move(*at)
    time.sleep(0.1)
    desktop_pointer = xs.screen.cursor()
    nudge = [0]

    def crosshair():
        nudge[0] ^= 1  # the page updates its cursor on pointer motion
        xs.input.move(at[0] + nudge[0], at[1])
        image = xs.screen.cursor()
        return image != desktop_pointer and any(image[4])

    with held(xs.input, key):
        wait_until(crosshair, 5, f"the drawing cursor while {key} is held")
        yield


# Every order of press and release of a one-shot key around an F2 or F3
# hold: H and K stand for the hold and the other key, "+" for a press and
# "-" for a release. Each must act as the key alone does: once.
KEY_ORDERS = {
    "inside": ("+H", "+K", "-K", "-H"),
    "outlasting the hold": ("+H", "+K", "-H", "-K"),
    "before, released inside": ("+K", "+H", "-K", "-H"),
    "before, released after": ("+K", "+H", "-H", "-K"),
}


def key_steps(order, hold, key):
    """(pressed, key name) for each step of one of KEY_ORDERS."""
    return [(step[0] == "+", hold if step[1] == "H" else key) for step in KEY_ORDERS[order]]
