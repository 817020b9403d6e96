"""The native Wayland window beneath the overlay in the Wayland tests, and
what the tests look for on the screen above it."""

import sys
import time
from pathlib import Path

from .procs import Proc, wait_until

TARGET_APP = Path(__file__).parent / "wayland_target_app.py"


def is_dimmed(undimmed):
    """About 45 % of the colour the window shows without the overlay."""
    return lambda c: all(abs(v - 0.45 * u) <= 8 for v, u in zip(c, undimmed))


def is_pink(c):
    """The arrow's colour."""
    return c[0] >= 150 and c[0] > c[1] + 60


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
