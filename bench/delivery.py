"""Spotlight updates delivered to the screen, as a screen recorder sees them.

The screen is grabbed at a fixed rate (glowdeck-screen-capture, through
MIT-SHM as ffmpeg's x11grab does) while the pointer moves along a circle;
each frame gives the centre of the pixels of one colour (the spotlight's hole
shows the bare background, the floor's square is magenta), and each centre is
matched to the injected move that put the pointer there. Both sides are
stamped on CLOCK_MONOTONIC (time.monotonic() here).
"""

import bisect
import math
import statistics
import subprocess
import threading
import time
from pathlib import Path
from typing import NamedTuple, Optional

CAPTURE_TOOL = "glowdeck-screen-capture"
STEPS_PER_LAP = 240  # as the benchmark's circle_mover: 4 s a lap at 60 moves a second


# -- recording -----------------------------------------------------------------


def parse_capture(text):
    """([(t, x, y, count)], summary) from the tool's output; x and y are None
    when no pixel matched. summary: {"frames", "late", "grab_ms_mean", "cpu_percent"}."""
    frames, summary = [], {}
    for line in text.splitlines():
        if line.startswith("#"):
            words = line[1:].split()
            summary = {key: float(value) for key, value in zip(words[::2], words[1::2])}
            continue
        t, x, y, count = line.split()
        frames.append((float(t), None if x == "-" else float(x), None if y == "-" else float(y),
                       int(count)))
    if not summary:
        raise RuntimeError(f"{CAPTURE_TOOL} printed no summary line:\n{text[-2000:]}")
    return frames, summary


def record(session, seconds, colour, region, build_dir, fps=60.0, tolerance=6, stride=2,
           summary=None):
    """Captures the screen of `session` for `seconds` and returns its frames
    [(t, x, y, count)]: the centroid of the pixels within `tolerance` of
    `colour` ((r, g, b)) in `region` ((x0, y0, x1, y1), x1 and y1 exclusive),
    scanned on every `stride`-th row and column, so `count` is in scanned
    pixels (about the area / stride²). Blocks until the capture ends.

    With a dict as `summary`, the tool's own figures go into it: frames, late
    frames, mean grab time in ms and its CPU in % of one core.
    """
    tool = Path(build_dir) / CAPTURE_TOOL
    if not tool.exists():
        raise RuntimeError(f"no {tool}: cmake --build {build_dir} --target {CAPTURE_TOOL}")
    argv = [str(tool), "--seconds", str(seconds), "--fps", str(fps),
            "--colour", "{:02x}{:02x}{:02x}".format(*colour), "--tolerance", str(tolerance),
            "--region", ",".join(str(int(v)) for v in region), "--stride", str(stride)]
    result = subprocess.run(argv, env=session.env, capture_output=True, text=True,
                            timeout=seconds + 30)
    if result.returncode != 0:
        raise RuntimeError(f"{CAPTURE_TOOL} failed ({result.returncode}): {result.stderr.strip()}")
    frames, figures = parse_capture(result.stdout)
    if summary is not None:
        summary.update(figures)
    return frames


def circle_region(centre, radius, margin, width, height):
    """The rectangle the circle's path covers, `margin` beyond it, inside the screen."""
    reach = radius + margin
    return (max(0, centre[0] - reach), max(0, centre[1] - reach),
            min(width, centre[0] + reach + 1), min(height, centre[1] + reach + 1))


# -- synthetic input ---------------------------------------------------------------


def recording_circle_mover(session, moves, centre, radius=300, rate=60.0, after_move=None):
    """As the benchmark's circle_mover, and appends (t, x, y) to `moves` for
    each move: t is time.monotonic() once the server has the move (the
    XTEST request is synced), x and y the position sent. `after_move(i)`,
    when given, runs after the i-th move (more input on the same connection)."""
    def run(deadline):
        period, i = 1.0 / rate, 0
        next_at = time.monotonic()
        while next_at < deadline:
            angle = 2 * math.pi * (i % STEPS_PER_LAP) / STEPS_PER_LAP
            x = int(centre[0] + radius * math.cos(angle))
            y = int(centre[1] + radius * math.sin(angle))
            session.input.move(x, y)
            moves.append((time.monotonic(), x, y))
            if after_move is not None:
                after_move(i)
            i += 1
            next_at += period
            time.sleep(max(0.0, next_at - time.monotonic()))
    return run


def record_while_moving(session, build_dir, colour, centre, radius, region, seconds=10.0,
                        lead_s=0.3, summary=None, after_move=None, **capture):
    """(moves, frames): the pointer moves along the circle from `lead_s`
    before the capture until `lead_s` after it, so every frame has a move
    before it and the screen shows the circle from the first frame."""
    moves, result, failure = [], [], []

    def capture_frames():
        try:
            time.sleep(lead_s)
            result.extend(record(session, seconds, colour, region, build_dir, summary=summary,
                                 **capture))
        except BaseException as error:  # handed to the caller below
            failure.append(error)

    thread = threading.Thread(target=capture_frames, name="screen-capture")
    thread.start()
    try:
        # The tool's start-up (well under a frame) is inside the lead after.
        recording_circle_mover(session, moves, centre, radius, after_move=after_move)(
            time.monotonic() + seconds + 2 * lead_s)
    finally:
        thread.join()
    if failure:
        raise failure[0]
    return moves, result


# -- figures --------------------------------------------------------------------------


class Delivery(NamedTuple):
    frames: int                    # frames given
    capture_fps: Optional[float]   # frames a second achieved, first to last frame
    no_hole: int                   # frames with count < min_count
    unmatched: int                 # frames with a hole near no earlier move
    updates: int                   # frames showing a newer move than the matched frame before
    updates_per_s: Optional[float]
    went_back: int                 # frames showing an older move than the matched frame before
    moves_shown: int               # moves matched by at least one frame
    moves_skipped: int             # moves between the first and the last shown that none showed
    lag_ms: Optional[tuple]        # (median, p95, max) of first appearances, None if none


def percentile(values, q):
    ordered = sorted(values)
    k = (len(ordered) - 1) * q
    lo, hi = math.floor(k), math.ceil(k)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


def match_move(moves, times, t, x, y, match_px):
    """The index of the latest move at or before `t` within `match_px` of (x, y), or None."""
    for i in range(bisect.bisect_right(times, t) - 1, -1, -1):
        _, mx, my = moves[i]
        if math.hypot(mx - x, my - y) <= match_px:
            return i
    return None


def delivery_figures(moves, frames, min_count, match_px=3.0):
    """What reached the screen, from the injected `moves` [(t, x, y)] and the
    captured `frames` [(t, x, y, count)], both on one clock.

    A frame with count >= min_count shows a hole (or the floor's square); the
    others count as `no_hole`. A hole's matched move is the latest move with
    t <= the frame's t whose position lies within `match_px` of the hole's
    centre: the circle repeats its positions each lap, and "latest" picks the
    current lap. A hole with no such move counts as `unmatched`.

    Matched frames are compared with the matched frame before them (frames
    without a match in between are skipped): a newer move is an `update`, an
    older one `went_back` (the screen showed a position it had left, not a
    delivery), the same move a repeat. The first matched frame has nothing
    before it and is neither. updates_per_s is updates over the time from
    the first to the last frame; a run delivering every frame at the capture
    rate gives that rate. capture_fps is (frames - 1) over the same time.

    Lag is measured for each move at its first appearance: the first frame
    matched to it, the frame's t minus the move's t, as (median, p95, max) in
    ms over the moves shown. A move never matched has no lag: moves_skipped
    counts those sent between the first and the last move shown.
    """
    moves = sorted(moves)
    frames = sorted(frames)
    times = [t for t, _, _ in moves]
    no_hole = unmatched = updates = went_back = 0
    first_seen = {}  # move index -> t of the first frame matched to it
    previous = None
    for t, x, y, count in frames:
        if count < min_count or x is None:
            no_hole += 1
            continue
        index = match_move(moves, times, t, x, y, match_px)
        if index is None:
            unmatched += 1
            continue
        first_seen.setdefault(index, t)
        if previous is not None and index > previous:
            updates += 1
        elif previous is not None and index < previous:
            went_back += 1
        previous = index
    span = frames[-1][0] - frames[0][0] if len(frames) > 1 else 0.0
    lags = [(seen - moves[index][0]) * 1000.0 for index, seen in first_seen.items()]
    return Delivery(
        frames=len(frames),
        capture_fps=(len(frames) - 1) / span if span > 0 else None,
        no_hole=no_hole,
        unmatched=unmatched,
        updates=updates,
        updates_per_s=updates / span if span > 0 else None,
        went_back=went_back,
        moves_shown=len(first_seen),
        moves_skipped=max(first_seen) - min(first_seen) + 1 - len(first_seen) if first_seen else 0,
        lag_ms=(statistics.median(lags), percentile(lags, 0.95), max(lags)) if lags else None,
    )
