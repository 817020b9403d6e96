#!/usr/bin/python3
"""Benchmark of the running program on a private X desktop (1920 x 1080, picom).

Prints one line per figure:
  - CPU of the program's whole process tree (host + web processes), in % of
    one core over 10 s: (a) pointer still, (b) pointer moving along a circle at
    60 moves a second, (c) as (b) with 10,000 stroke points and 50 arrows on
    screen; for the program and for the reference build that redraws the whole
    canvas every frame, with the ratio of each pair;
  - memory (PSS) of the tree after start-up, and after a soak of continuous
    synthetic input (pointer moves, clicks, keys, drawing, clearing);
  - latency from a synthetic pointer move to the spotlight having moved on
    screen, read back from the X server: median and 95th percentile.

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


def cpu_percent_while(pid, action, seconds=MEASURE_S):
    """CPU of the tree in % of one core while `action(deadline)` runs for `seconds`."""
    start_cpu, start = tree_cpu_seconds(pid), time.monotonic()
    action(start + seconds)
    elapsed = time.monotonic() - start
    return 100.0 * (tree_cpu_seconds(pid) - start_cpu) / elapsed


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


def latency_ms(session, moves=200, timeout_s=1.0):
    """Time from a pointer move to the hole's centre showing the undimmed background there."""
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
            if near(screen.pixel(x, y), BACKGROUND_RGB, 6):
                samples.append((time.perf_counter() - t0) * 1000)
                break
            if time.perf_counter() - t0 > timeout_s:
                misses += 1
                break
            # A short pause keeps the read-back from taking a core away from the program.
            time.sleep(0.001)
    return samples, misses


# -- one build ------------------------------------------------------------------


def start(binary, workdir, name):
    (Path(workdir) / name).mkdir(parents=True, exist_ok=True)
    session = XSession(primary=True, tray=False, workdir=Path(workdir) / name).start()
    home = make_home(workdir, f"home-{name}", onboarded=True)
    program = Program(session, binary, home).start()
    program.wait_started(timeout=90)
    session.input.move(*CENTRE)
    program.wait_overlay_drawing((60, 60), timeout=90)
    time.sleep(3.0)  # let the web process settle after its first frames
    return session, program


def measure_build(label, binary, workdir, soak_s, want_latency):
    figures = {}
    session, program = start(binary, workdir, label)
    try:
        pid = program.proc.pid
        figures["pss_start"] = tree_pss_mib(pid)
        session.input.move(*CENTRE)
        time.sleep(1.0)
        figures["cpu_a"] = cpu_percent_while(pid, stay_still)
        figures["cpu_b"] = cpu_percent_while(pid, circle_mover(session))
        figures["points_sent"] = draw_strokes(session)
        draw_arrows(session)
        figures["cpu_c"] = cpu_percent_while(pid, circle_mover(session))
        session.input.tap("F4")
        if want_latency:
            samples, misses = latency_ms(session)
            figures["latency"] = (samples, misses)
        if soak_s > 0:
            time.sleep(1.0)
            before = tree_pss_mib(pid)
            soak(session, soak_s)
            time.sleep(3.0)
            figures["pss_soak"] = (before, tree_pss_mib(pid))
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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--soak-seconds", type=float, default=600)
    parser.add_argument("--skip-reference", action="store_true")
    args = parser.parse_args()

    build = Path(args.build)
    product, reference = build / "vexa-glowdeck", build / "glowdeck-reference"
    for path in [product] + ([] if args.skip_reference else [reference]):
        if not os.access(path, os.X_OK):
            sys.exit(f"not built: {path}")

    workdir = tempfile.mkdtemp(prefix="glowdeck-bench-")
    ours = measure_build("program", product, workdir, args.soak_seconds, want_latency=True)
    ref = None if args.skip_reference else measure_build("reference", reference, workdir, 0, False)

    names = {"cpu_a": "(a) pointer still", "cpu_b": "(b) pointer moving", "cpu_c": "(c) moving, 10k points + 50 arrows"}
    for key, name in names.items():
        line = f"cpu {name}: program {ours[key]:.1f} % of one core"
        if ref:
            ratio = ours[key] / ref[key] if ref[key] > 0 else float("inf")
            line += f", reference {ref[key]:.1f} %, ratio {ratio:.3f}"
        print(line)
    print(f"cpu (c)/(b) program: {ours['cpu_c'] / max(ours['cpu_b'], 1e-9):.2f}"
          f" (stroke moves sent: {ours['points_sent']})")
    print(f"memory PSS after start-up: program {ours['pss_start']:.1f} MiB"
          + (f", reference {ref['pss_start']:.1f} MiB" if ref else ""))
    if "pss_soak" in ours:
        before, after = ours["pss_soak"]
        print(f"memory PSS over a {args.soak_seconds:g} s soak: {before:.1f} -> {after:.1f} MiB,"
              f" growth {after - before:+.1f} MiB")
    samples, misses = ours["latency"]
    if samples:
        print(f"latency pointer -> screen over {len(samples)} moves: median {statistics.median(samples):.1f} ms,"
              f" p95 {percentile(samples, 0.95):.1f} ms, max {max(samples):.1f} ms, missed {misses}")
    else:
        print(f"latency pointer -> screen: no move seen on screen ({misses} missed)")


if __name__ == "__main__":
    main()
