"""Two outputs on KWin, the second one primary: the overlay covers the primary
output (the first in Plasma's output order), not the first one KWin lists,
and the hole follows the pointer there, counted from that output's corner."""

import time

import pytest

from harness.kwin_session import HEIGHT, WIDTH, start_on_kwin
from harness.screen import near
from harness.wayland_target import is_dimmed, start_target

KWIN = {"outputs": 2}
LEFT = (WIDTH + 300, 360)   # on the second output
RIGHT = (WIDTH + 980, 360)
FIRST = (WIDTH // 2, HEIGHT // 2)  # on the first output


@pytest.fixture(scope="module")
def target(kwin):
    kwin.make_primary(1)
    # KWin opens a window on the output under the pointer.
    kwin.pointer.move(WIDTH + WIDTH // 2, HEIGHT // 2)
    time.sleep(0.3)
    proc, _clicks, colours = start_target(kwin, LEFT, RIGHT, FIRST)
    yield dict(zip(("left", "right", "first"), colours))
    proc.stop()


@pytest.fixture(scope="module")
def app(kwin_launcher, target):
    program = start_on_kwin(kwin_launcher)
    program.wait_log(rf"the overlay covers the output at \({WIDTH},0\) {WIDTH}x{HEIGHT}")
    return program


def test_the_overlay_covers_the_primary_output_and_its_hole_follows_the_pointer(app, kwin, target):
    for at, away, colour, dimmed in ((LEFT, RIGHT, "left", "right"),
                                     (RIGHT, LEFT, "right", "left")):
        kwin.pointer.move(*at)
        kwin.wait_pixel(*at, lambda c, want=target[colour]: near(c, want, 6),
                        f"the hole at the pointer ({colour})")
        kwin.wait_pixel(*away, is_dimmed(target[dimmed]), f"the dim away from the pointer ({dimmed})")
    # The first output keeps its colours: no dim there.
    assert near(kwin.frame().pixel(*FIRST), target["first"], 4)
