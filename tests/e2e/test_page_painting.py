"""How WebKit puts the pages on screen: painted in software, only what
changed, where the engine does that soundly for a transparent view (WebKitGTK
2.52 on); composited before, where each software repaint is blended over the
last. The start log says which; the dim stays the dim and nothing trails
either way the program paints."""

import math
import re
import time

import pytest

from harness.program import DIMMED_RGB
from harness.screen import near

FAR = (120, 1000)
ENGINE_LINE = re.compile(
    r"^\[vexa-glowdeck\] WebKitGTK (\d+)\.(\d+)\.(\d+): pages (painted without compositing|composited)")
SOUND_FROM = (2, 52)


def painting(program):
    """((major, minor), painted in software) from the program's start log."""
    match = program.wait_log(ENGINE_LINE.pattern)
    return (int(match[1]), int(match[2])), match[4] != "composited"


def pixels_off_the_dim(xsession, centre=(960, 540)):
    """Circles the hole round `centre` with a click and keys on the way, parks
    it far off, and counts the pixels where it passed (every 3rd in each
    direction) that are not the plain dim once pulses and chips are gone."""
    inp, screen = xsession.input, xsession.screen
    for i in range(240):
        angle = 2 * math.pi * i / 120
        inp.move(centre[0] + 250 * math.cos(angle), centre[1] + 250 * math.sin(angle))
        if i == 60:
            inp.down()
        elif i == 66:
            inp.up()
        elif i in (90, 150):
            inp.tap("g")
        time.sleep(1 / 60)
    inp.move(1800, 120)
    time.sleep(2.6)  # the chips' 2 s and the pulse's 0.5 s are over
    region = screen.region(centre[0] - 400, centre[1] - 400, 800, 800)
    return region.count(lambda colour: not near(colour, DIMMED_RGB, 6), step=3)


def test_the_engine_decides_and_the_log_says_so(launch):
    version, software = painting(launch.start())
    assert software == (version >= SOUND_FROM)


@pytest.mark.parametrize("asked", ["on", "off"])
def test_the_dim_stays_and_nothing_trails(launch, xsession, asked):
    program = launch.start(extra_env={"GLOWDECK_COMPOSITING": asked}).wait_overlay_drawing(FAR)
    version, software = painting(program)
    assert software == (asked == "off")
    off = pixels_off_the_dim(xsession)
    if software and version < SOUND_FROM:
        # The engine's fault that keeps these versions composited: should it
        # ever pass, they may paint in software too.
        assert off > 0, "painting in software left the dim clean on this engine"
    else:
        assert off == 0, f"{off} pixels off the dim where the hole passed"
