#!/usr/bin/python3
"""Benchmark of the running program on a private X desktop (1920 x 1080, picom).

Three builds of the same host are measured in one run: the program; the
engine's floor (glowdeck-floor: the overlay page replaced by one that only
moves a small element to the pointer, so what it costs is WebKit's and the
host's delivery, not ours); and the reference (the full-redraw renderer),
which still tells something with the pointer still.

Prints one line per figure, with the ratio program / floor:
  - CPU of the whole process tree (host + web processes), in % of one core
    over 10 s: (a) pointer still (also for the reference), (b) pointer moving
    along a circle at 60 moves a second, and for the program (c) as (b) with
    10,000 stroke points and 50 arrows on screen;
  - where (a) goes: the busiest threads of the tree, per process;
  - memory (PSS) of the tree after start-up, and for the program after a
    soak of continuous synthetic input (pointer moves, clicks, keys, drawing,
    clearing);
  - latency from a synthetic pointer move to the screen showing it at the new
    place (the spotlight's centre, or the floor's element), read back from the
    X server: median and 95th percentile.

Usage: bench/run_bench.py [--build DIR] [--soak-seconds N] [--skip-reference]
"""

import argparse
import math
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from harness.program import Program, make_home  # noqa: E402
from harness.screen import near  # noqa: E402
from harness.xsession import BACKGROUND_RGB, HEIGHT, WIDTH, XSession  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
MEASURE_S = 10.0
CENTRE = (WIDTH // 2, HEIGHT // 2)


# -- the process tree --------------------------------------------------------


def _children_map():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2 :].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    return children


def process_tree(pid):
    children = _children_map()
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(children.get(p, []))
    return tree


def tree_cpu_seconds(pid):
    """User + system time of every live process in the tree, children that ended included."""
    total = 0
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # utime, stime, cutime, cstime are fields 14-17 (1-based) of the whole line.
        total += sum(int(v) for v in fields[11:15])
    return total / CLK_TCK


def tree_pss_mib(pid):
    total_kib = 0
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total_kib += int(line.split()[1])
        except OSError:
            continue
    return total_kib / 1024


def thread_cpu_ticks(pid):
    """CPU ticks of every thread of the tree, keyed by (pid, process name, tid, thread name)."""
    ticks = {}
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                process = f.read().strip()
            tids = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{p}/task/{tid}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1 : stat.rindex(")")]
            fields = stat.rsplit(")", 1)[1].split()
            ticks[(p, process, int(tid), name)] = int(fields[11]) + int(fields[12])
    return ticks


def busiest_threads(before, after, elapsed, count=8):
    """[(percent of one core, "process/thread")], busiest first."""
    rows = []
    for key, value in after.items():
        spent = value - before.get(key, 0)
        if spent > 0:
            rows.append((100.0 * spent / CLK_TCK / elapsed, f"{key[1]}/{key[3]}"))
    return sorted(rows, reverse=True)[:count]


def cpu_percent_while(pid, action, seconds=MEASURE_S, threads=None):
    """CPU of the tree in % of one core while `action(deadline)` runs for `seconds`.

    With a list as `threads`, the busiest threads over the same time go into it.
    """
    before = thread_cpu_ticks(pid) if threads is not None else None
    """CPU of the tree in % of one core while `action(deadline)` runs for `seconds`."""
    start_cpu, start = tree_cpu_seconds(pid), time.monotonic()
    action(start + seconds)
    elapsed = time.monotonic() - start
    total = 100.0 * (tree_cpu_seconds(pid) - start_cpu) / elapsed
    if threads is not None:
        threads.extend(busiest_threads(before, thread_cpu_ticks(pid), elapsed))
    return total


# -- synthetic input ----------------------------------------------------------


def stay_still(deadline):
    time.sleep(max(0.0, deadline - time.monotonic()))


def circle_mover(session, radius=300, rate=60.0):
    """Moves the pointer along a circle round the centre at `rate` moves a second."""
    def run(deadline):
        period, i = 1.0 / rate, 0
        next_at = time.monotonic()
        while next_at < deadline:
            angle = 2 * math.pi * (i % 240) / 240
            session.input.move(CENTRE[0] + radius * math.cos(angle), CENTRE[1] + radius * math.sin(angle))
            i += 1
            next_at += period
            time.sleep(max(0.0, next_at - time.monotonic()))
    return run


def draw_strokes(session, points_total=10_000, per_stroke=500, rate=250.0):
    """Holds F3 and draws wavy rows across the screen; returns the moves sent."""
    inp, sent = session.input, 0
    rows = points_total // per_stroke
    inp.key_down("F3")
    time.sleep(0.3)
    try:
        for row in range(rows):
            y0 = 120 + row * (HEIGHT - 240) / max(1, rows - 1)
            inp.move(80, y0)
            time.sleep(0.03)
            inp.down("left")
            for i in range(1, per_stroke):
                x = 80 + (WIDTH - 160) * i / per_stroke
                inp.move(x, y0 + 14 * math.sin(i / 9))
                sent += 1
                time.sleep(1.0 / rate)
            inp.up("left")
            sent += 1
            time.sleep(0.03)
    finally:
        inp.key_up("F3")
    time.sleep(0.3)
    return sent


def draw_arrows(session, count=50):
    inp = session.input
    inp.key_down("F2")
    time.sleep(0.3)
    try:
        for k in range(count):
            x0 = 100 + (k % 10) * 170
            y0 = 150 + (k // 10) * 180
            inp.move(x0, y0)
            time.sleep(0.03)
            inp.down("right" if k % 2 else "left")
            for s in range(1, 6):
                inp.move(x0 + 24 * s, y0 + 10 * s)
                time.sleep(0.02)
            inp.up("right" if k % 2 else "left")
            time.sleep(0.03)
    finally:
        inp.key_up("F2")
    time.sleep(0.3)


def soak(session, seconds):
    """Pointer moves, clicks, key presses, drawing and clearing, round and round."""
    inp = session.input
    deadline = time.monotonic() + seconds
    circle = circle_mover(session, radius=250)
    round_no = 0
    while time.monotonic() < deadline:
        circle(min(deadline, time.monotonic() + 2.0))
        for k in range(3):
            inp.click(400 + 200 * k, 300, button="right" if k == 1 else "left", hold=0.05)
        inp.tap("a")
        inp.tap("Control_L", "c")
        inp.key_down("F3")
        time.sleep(0.1)
        points = [(300 + 8 * i, 700 + 30 * math.sin(i / 5 + round_no)) for i in range(80)]
        inp.drag(points, step_s=0.01, settle_s=0.03)
        inp.key_up("F3")
        inp.key_down("F2")
        time.sleep(0.1)
        inp.drag([(1200, 600), (1300, 650), (1400, 700)], step_s=0.02, settle_s=0.03)
        inp.key_up("F2")
        if round_no % 3 == 2:
            inp.tap("F4")
        round_no += 1
    inp.tap("F4")


# -- latency ------------------------------------------------------------------


def latency_ms(session, shown, moves=200, timeout_s=1.0):
    """Time from a pointer move to `shown(colour)` being true at the new place."""
    screen, inp = session.screen, session.input
    points = [(560, 540), (1360, 540)]
    inp.move(*points[1])
    time.sleep(0.5)
    samples, misses = [], 0
    for i in range(moves):
        x, y = points[i % 2]
        # Stagger the moment of the move against the sampler's 16 ms cycle.
        time.sleep(0.15 + (i % 8) * 0.002)
        t0 = time.perf_counter()
        inp.move(x, y)
        while True:
            if shown(screen.pixel(x, y)):
                samples.append((time.perf_counter() - t0) * 1000)
                break
            if time.perf_counter() - t0 > timeout_s:
                misses += 1
                break
            # A short pause keeps the read-back from taking a core away from the program.
            time.sleep(0.001)
    return samples, misses


# -- one build ------------------------------------------------------------------


FLOOR_DOT_RGB = (255, 0, 255)  # bench/floor/index.html


def spotlight_shown(colour):
    return near(colour, BACKGROUND_RGB, 6)


def floor_dot_shown(colour):
    return near(colour, FLOOR_DOT_RGB, 6)


def start(binary, workdir, name, shown):
    (Path(workdir) / name).mkdir(parents=True, exist_ok=True)
    session = XSession(primary=True, tray=False, workdir=Path(workdir) / name).start()
    home = make_home(workdir, f"home-{name}", onboarded=True)
    program = Program(session, binary, home).start()
    program.wait_started(timeout=90)
    session.input.move(*CENTRE)
    session.screen.wait_region(CENTRE[0] - 2, CENTRE[1] - 2, 4, 4,
                               lambda r: r.count(shown) == 16, f"{name} drawing at the pointer",
                               timeout=90)
    time.sleep(3.0)  # let the web process settle after its first frames
    return session, program


def measure_build(label, binary, workdir, soak_s=0, full=True, shown=spotlight_shown):
    """(a) for every build; with `full`, (b), PSS and latency too, and (c) unless a floor."""
    figures = {}
    session, program = start(binary, workdir, label, shown)
    try:
        pid = program.proc.pid
        figures["pss_start"] = tree_pss_mib(pid)
        session.input.move(*CENTRE)
        time.sleep(1.0)
        figures["threads_a"] = []
        figures["cpu_a"] = cpu_percent_while(pid, stay_still, threads=figures["threads_a"])
        if full:
            figures["cpu_b"] = cpu_percent_while(pid, circle_mover(session))
            samples, misses = latency_ms(session, shown)
            figures["latency"] = (samples, misses)
        if full and shown is spotlight_shown:
            figures["points_sent"] = draw_strokes(session)
            draw_arrows(session)
            figures["cpu_c"] = cpu_percent_while(pid, circle_mover(session))
            session.input.tap("F4")
        if soak_s > 0:
            time.sleep(1.0)
            before = tree_pss_mib(pid)
            # Measured at half time too: memory that warms up (code paged in,
            # caches filled) grows in the first half only, a leak in both.
            soak(session, soak_s / 2)
            time.sleep(3.0)
            half = tree_pss_mib(pid)
            soak(session, soak_s / 2)
            time.sleep(3.0)
            figures["pss_soak"] = (before, half, tree_pss_mib(pid))
        if not program.running():
            raise RuntimeError(f"{label} ended during the benchmark:\n{program.stderr()[-2000:]}")
    finally:
        program.stop()
        session.stop()
    return figures


def percentile(values, q):
    ordered = sorted(values)
    k = (len(ordered) - 1) * q
    lo, hi = math.floor(k), math.ceil(k)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


def ratio_text(ours, floor):
    return f"{ours / floor:.2f}" if floor > 0 else "inf"


def latency_figures(figures):
    samples, misses = figures["latency"]
    if not samples:
        return None, misses
    return (statistics.median(samples), percentile(samples, 0.95), max(samples)), misses


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--soak-seconds", type=float, default=600)
    parser.add_argument("--skip-reference", action="store_true")
    args = parser.parse_args()

    build = Path(args.build)
    product, floor_build, reference = (build / "vexa-glowdeck", build / "glowdeck-floor",
                                       build / "glowdeck-reference")
    for path in [product, floor_build] + ([] if args.skip_reference else [reference]):
        if not os.access(path, os.X_OK):
            sys.exit(f"not built: {path}")

    workdir = tempfile.mkdtemp(prefix="glowdeck-bench-")
    ours = measure_build("program", product, workdir, args.soak_seconds)
    floor = measure_build("floor", floor_build, workdir, shown=floor_dot_shown)
    ref = None if args.skip_reference else measure_build("reference", reference, workdir, full=False)

    print(f"cpu (a) pointer still: program {ours['cpu_a']:.1f} % of one core, floor {floor['cpu_a']:.1f} %,"
          f" ratio {ratio_text(ours['cpu_a'], floor['cpu_a'])}"
          + (f"; reference {ref['cpu_a']:.1f} %, program / reference {ours['cpu_a'] / ref['cpu_a']:.3f}"
             if ref else ""))
    for label, figures in (("program", ours), ("floor", floor)):
        print(f"  (a) busiest threads of the {label}: "
              + ", ".join(f"{name} {pct:.2f} %" for pct, name in figures["threads_a"]))
    print(f"cpu (b) pointer moving: program {ours['cpu_b']:.1f} %, floor {floor['cpu_b']:.1f} %,"
          f" ratio {ratio_text(ours['cpu_b'], floor['cpu_b'])}")
    print(f"cpu (c) moving, 10k points + 50 arrows: program {ours['cpu_c']:.1f} %,"
          f" (c)/(b) {ours['cpu_c'] / max(ours['cpu_b'], 1e-9):.2f} (stroke moves sent: {ours['points_sent']})")
    print(f"memory PSS after start-up: program {ours['pss_start']:.1f} MiB, floor {floor['pss_start']:.1f} MiB,"
          f" ratio {ratio_text(ours['pss_start'], floor['pss_start'])}"
          + (f"; reference {ref['pss_start']:.1f} MiB" if ref else ""))
    if "pss_soak" in ours:
        before, half, after = ours["pss_soak"]
        print(f"memory PSS over a {args.soak_seconds:g} s soak: {before:.1f} -> {half:.1f} -> {after:.1f} MiB,"
              f" growth {after - before:+.1f} MiB ({half - before:+.1f} in the first half,"
              f" {after - half:+.1f} in the second)")
    mine, my_misses = latency_figures(ours)
    base, base_misses = latency_figures(floor)
    if mine and base:
        print(f"latency pointer -> screen over 200 moves: program median {mine[0]:.1f} ms, p95 {mine[1]:.1f} ms"
              f" (max {mine[2]:.1f}, missed {my_misses}); floor median {base[0]:.1f} ms, p95 {base[1]:.1f} ms"
              f" (max {base[2]:.1f}, missed {base_misses}); ratios {ratio_text(mine[0], base[0])},"
              f" {ratio_text(mine[1], base[1])}")
    else:
        print(f"latency pointer -> screen: not seen on screen (missed: program {my_misses}, floor {base_misses})")


if __name__ == "__main__":
    main()
