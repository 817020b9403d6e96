"""The keystroke chip row at the bottom of the overlay, read from the screen."""

import time

from .procs import wait_until

ROW_Y = 1080 - 160  # centre line of the chip row
CHIP_PROBE_Y = ROW_Y - 16  # inside a chip (44 px high), above the text
AWAY = (300, 200)  # pointer position that keeps the chip row under the dim


def chip_row(screen, darkest_blue=65):
    """(left, right) x extent of the chip row on the probe line, or None.

    A chip at full opacity over the dim has blue near 36 against the dim's 86.
    The default threshold sees a chip at its full width for the first 1.2 s of
    its 2 s fade; 80 sees it nearly to the end (and a few pixels of shadow).
    """
    region = screen.region(0, CHIP_PROBE_Y, 1920, 1)
    dark = [x for x in range(1920) if region.at(x, CHIP_PROBE_Y)[2] < darkest_blue]
    return (dark[0], dark[-1]) if dark else None


# The dim's blue, less one for rounding: a chip whose blue is still below it
# is alive, however faint.
FAINTEST_CHIP_BLUE = 85
# A chip fainter than that has less than 80 ms of its life left.
LAST_OF_A_FADE_S = 0.1


def wait_row_gone(screen, timeout=4.0):
    """Until the chips of earlier keys have ended, not only faded from sight:
    a chip stays in the row, and keeps its place there, until its whole fade
    time has passed, so a key pressed while one is nearly transparent is laid
    out beside it, off the centre."""
    wait_until(lambda: chip_row(screen, FAINTEST_CHIP_BLUE) is None, timeout,
               "the chip row to fade away")
    time.sleep(LAST_OF_A_FADE_S)


def wait_row(screen, timeout=1.8):
    return wait_until(lambda: chip_row(screen), timeout, "a chip row near the bottom centre")


# -- Wayland desktops: read from whole-output frames (KWin's, grim's) -------------
# The row's centre line lies 160 px above the output's bottom, whatever its size.


def band_changed(before, after, threshold=40):
    """How many pixels of a band around the chip row differ clearly between two frames."""
    x0, y0, w, h = before.width // 2 - 300, before.height - 190, 600, 60
    changed = 0
    for y in range(y0, y0 + h, 2):
        for x in range(x0, x0 + w, 2):
            a, b = before.pixel(x, y), after.pixel(x, y)
            if sum(abs(p - q) for p, q in zip(a, b)) > threshold:
                changed += 1
    return changed


def frame_chip_count(frame, darkest_blue=65, narrowest=10):
    """How many chips a frame shows: dark runs on the row's probe line, 16 px
    above its centre (chips stand 6 px apart); see chip_row for `darkest_blue`.
    A run narrower than `narrowest` px is no chip: the edge or shadow of one
    fading out, which crosses the threshold apart from its body."""
    y = frame.height - 160 - 16
    count = run = 0
    for x in range(frame.width + 1):
        if x < frame.width and frame.pixel(x, y)[2] < darkest_blue:
            run += 1
            continue
        count += run >= narrowest
        run = 0
    return count


def frame_chip_extent(frame, darkest_blue=65):
    """(left, right) x extent of the chip row on a frame's probe line, or None."""
    y = frame.height - 160 - 16
    dark = [x for x in range(frame.width) if frame.pixel(x, y)[2] < darkest_blue]
    return (dark[0], dark[-1]) if dark else None


def settled_frame(screen):
    """A frame once the chip row has stopped changing (earlier chips faded)."""
    def still():
        first = screen.frame()
        time.sleep(0.5)
        return band_changed(first, screen.frame()) < 20
    wait_until(still, 10, "the chip row to settle")
    return screen.frame()
