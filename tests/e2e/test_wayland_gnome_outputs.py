"""On GNOME under Wayland with two monitors side by side, the second made
primary: the overlay covers the primary monitor, not the screen's corner,
and the hole is centred on the pointer the extension reports there (its
position taken relative to that monitor); the first monitor stays undimmed.
"""

import time

import pytest

from harness.gnome_session import WIDTH, start_on_gnome
from harness.screen import near
from harness.wayland_target import hole_centre, is_dimmed

GNOME = {"program_extension": True, "enabled": ["glowdeck@vexa.com"], "monitors": 2}
ON_PRIMARY = (WIDTH + 400, 250)
FAR_ON_PRIMARY = (2 * WIDTH - 60, 660)
ON_FIRST = (300, 500)


@pytest.fixture(scope="module")
def app(gnome, gnome_launcher):
    gnome.make_primary(1)
    time.sleep(1)
    bare = gnome.frame()
    program = start_on_gnome(gnome_launcher)
    program.wait_log(r"GNOME Shell extension attached")
    return program, bare


def test_the_overlay_covers_the_primary_monitor_and_the_hole_follows_the_pointer(app, gnome):
    _program, bare = app
    background = bare.pixel(*FAR_ON_PRIMARY)
    gnome.pointer.move(*ON_PRIMARY)
    gnome.wait_pixel(*FAR_ON_PRIMARY, is_dimmed(background), "the dim on the primary monitor")
    gnome.wait_pixel(*ON_PRIMARY, lambda c: near(c, bare.pixel(*ON_PRIMARY), 6), "the hole")
    time.sleep(0.2)
    frame = gnome.frame()
    x, y = hole_centre(frame, ON_PRIMARY, sum(background), sum(0.45 * v for v in background))
    assert abs(x - ON_PRIMARY[0]) <= 3 and abs(y - ON_PRIMARY[1]) <= 3, \
        f"hole centred at ({x}, {y}), pointer at {ON_PRIMARY}"
    assert near(frame.pixel(*ON_FIRST), bare.pixel(*ON_FIRST), 6), "the first monitor is dimmed"
