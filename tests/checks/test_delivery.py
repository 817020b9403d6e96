"""The benchmark's delivery figures (bench/delivery.py): which move each
captured frame shows, and what is counted from that, on small tables whose
answers are worked out by hand."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))

from delivery import delivery_figures, parse_capture  # noqa: E402

# One lap of four corners, 100 px apart; a move every 1/60 s, so move i is at
# i/60 s and its position repeats every lap.
LAP = [(100, 100), (200, 100), (200, 200), (100, 200)]
F = 1 / 60
MIN_COUNT = 50


def moves(n):
    return [(i * F, *LAP[i % len(LAP)]) for i in range(n)]


def showing(t, move, dx=0.0, dy=0.0, count=1000):
    """A frame at `t` whose hole is at the position of move number `move`."""
    x, y = LAP[move % len(LAP)]
    return (t, x + dx, y + dy, count)


CASES = {
    # Two laps, each move shown by the frame 10 ms after it; the centroids
    # 2.8 px off still match, and the second lap's corners match the second lap.
    "perfect over two laps": (
        moves(8),
        [showing(i * F + 0.010, i, dx=2.0, dy=-2.0) for i in range(8)],
        dict(frames=8, capture_fps=60.0, no_hole=0, unmatched=0, updates=7, updates_per_s=60.0,
             went_back=0, moves_shown=8, moves_skipped=0),
        (10.0, 10.0, 10.0),
    ),
    # Moves 1, 3, 4 and 6 never shown, moves 0, 2 and 5 held over frames;
    # move 2 first appears a frame late.
    "dropped and repeated": (
        moves(8),
        [showing(i * F + 0.010, m) for i, m in enumerate([0, 0, 0, 2, 2, 5, 5, 7])],
        dict(frames=8, capture_fps=60.0, no_hole=0, unmatched=0, updates=3,
             updates_per_s=3 / (7 * F), went_back=0, moves_shown=4, moves_skipped=4),
        (10.0, 10.0 + 1000 * F * 0.85, 10.0 + 1000 * F),
    ),
    # Too few pixels, none at all, a hole 4 px from the nearest move, and one
    # at a corner the pointer reaches only after the frame: none match. The
    # screen then steps back to move 1 after move 2: not an update.
    "no hole, no match, a step back": (
        moves(4),
        [showing(0.010, 0),
         showing(0.020, 1, count=MIN_COUNT - 1),
         (0.030, None, None, 0),
         showing(0.040, 1, dx=4.0),
         showing(0.045, 3),
         showing(0.050, 2),
         showing(0.060, 1),
         showing(0.070, 3)],
        dict(frames=8, no_hole=2, unmatched=2, updates=2, went_back=1, moves_shown=4,
             moves_skipped=0),
        # lags of moves 0, 2, 3, 1, smallest first: 10, 50 - 2F, 70 - 3F, 60 - F (ms)
        ((50 - 2000 * F + 70 - 3000 * F) / 2, 20 + (60 - 1000 * F - 20) * 0.85, 60 - 1000 * F),
    ),
    "nothing captured": (
        moves(4), [],
        dict(frames=0, capture_fps=None, updates=0, updates_per_s=None, moves_shown=0),
        None,
    ),
}


@pytest.mark.parametrize("moves_sent, frames, counts, lag_ms", CASES.values(), ids=CASES.keys())
def test_delivery_figures(moves_sent, frames, counts, lag_ms):
    figures = delivery_figures(moves_sent, frames, MIN_COUNT)._asdict()
    assert {key: figures[key] for key in counts} == pytest.approx(counts)
    assert figures["lag_ms"] == (None if lag_ms is None else pytest.approx(lag_ms))


def test_capture_output_is_read_with_empty_frames_and_the_summary():
    frames, summary = parse_capture("12.500000 960.50 540.00 6512\n12.516667 - - 0\n"
                                    "# frames 2 late 1 grab_ms_mean 3.250 cpu_percent 9.5\n")
    assert frames == [(12.5, 960.5, 540.0, 6512), (12.516667, None, None, 0)]
    assert summary == {"frames": 2, "late": 1, "grab_ms_mean": 3.25, "cpu_percent": 9.5}
    with pytest.raises(RuntimeError, match="no summary"):
        parse_capture("12.500000 960.50 540.00 6512\n")
