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

With `--desktop kwin` the program and the floor run instead on the headless
KWin desktop of the end-to-end tests (KWin 5.27, a 1280 x 720 virtual output;
without a GPU it composites with OpenGL on llvmpipe, and the first line says
how; the overlay a layer-shell surface, the pointer from the program's KWin
script): (a) and (b) on a circle scaled to the output, PSS after start-up,
and beside each CPU figure the CPU of kwin_wayland itself, with the program,
with the floor, and with no overlay at all, then what everything else on the
machine spent meanwhile (someone else's tests skew the figures). No latency
there: a screenshot through KWin's D-Bus interface takes about 0.1 s, several
frames, and the line says how long it took. (c), the soak and the reference
run on X11 only.

Usage: bench/run_bench.py [--build DIR] [--desktop x11|kwin] [--soak-seconds N] [--skip-reference]
"""

import argparse
import collections
import math
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import gi  # noqa: E402

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from harness.kwin_session import BACKGROUND as KWIN_BACKGROUND  # noqa: E402
from harness.kwin_session import HEIGHT as KWIN_HEIGHT  # noqa: E402
from harness.kwin_session import WIDTH as KWIN_WIDTH  # noqa: E402
from harness.kwin_session import KwinSession, start_on_kwin  # noqa: E402
from harness.procs import wait_until  # noqa: E402
from harness.program import Program, make_home  # noqa: E402
from harness.screen import hex_rgb, near, scale  # noqa: E402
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


def machine_busy_seconds():
    """CPU time spent on every core of the machine, any process, since boot."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    # user nice system idle iowait irq softirq steal; guest time is inside user.
    return (sum(fields[:3]) + sum(fields[5:8])) / CLK_TCK


def own_cpu_seconds():
    times = os.times()
    return times.user + times.system


Cpu = collections.namedtuple("Cpu", "tree compositor others")


def cpu_percent_while(pid, action, seconds=MEASURE_S, threads=None, compositor=None):
    """CPU in % of one core while `action(deadline)` runs for `seconds`: of the
    tree, of the tree of the `compositor` pid (None without one), and of
    everything else on the machine but this process (what else ran skews the
    figures: on a shared machine, someone else's tests).

    With a list as `threads`, the busiest threads of the first tree go into it.
    """
    before = thread_cpu_ticks(pid) if threads is not None else None
    start_comp = tree_cpu_seconds(compositor) if compositor else 0.0
    start_machine, start_self = machine_busy_seconds(), own_cpu_seconds()
    start_cpu, start = tree_cpu_seconds(pid), time.monotonic()
    action(start + seconds)
    elapsed = time.monotonic() - start
    tree = tree_cpu_seconds(pid) - start_cpu
    comp = tree_cpu_seconds(compositor) - start_comp if compositor else 0.0
    machine = machine_busy_seconds() - start_machine - (own_cpu_seconds() - start_self)
    if threads is not None:
        threads.extend(busiest_threads(before, thread_cpu_ticks(pid), elapsed))
    return Cpu(100.0 * tree / elapsed, 100.0 * comp / elapsed if compositor else None,
               100.0 * max(0.0, machine - tree - comp) / elapsed)


# -- synthetic input ----------------------------------------------------------


def stay_still(deadline):
    time.sleep(max(0.0, deadline - time.monotonic()))


def circle_mover(session, radius=300, rate=60.0, centre=CENTRE):
    """Moves the pointer along a circle round `centre` at `rate` moves a second."""
    def run(deadline):
        period, i = 1.0 / rate, 0
        next_at = time.monotonic()
        while next_at < deadline:
            angle = 2 * math.pi * (i % 240) / 240
            session.input.move(centre[0] + radius * math.cos(angle), centre[1] + radius * math.sin(angle))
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


# -- the desktops ----------------------------------------------------------------


class Launcher:
    """Starts the program once in a session with a given home and keeps it, so it
    is stopped even when its start fails half-way (start_on_kwin takes one)."""

    def __init__(self, session, binary, home):
        self.session, self.binary, self.home = session, binary, home
        self.program = None

    def start(self, wait=True):
        self.program = Program(self.session, self.binary, self.home).start()
        if wait:
            self.program.wait_started(timeout=90)
        return self.program


class X11Desktop:
    """Xvfb + picom (harness/xsession.py); every figure is measured here."""

    width, height = WIDTH, HEIGHT
    background = BACKGROUND_RGB
    radius = 300
    everything = True

    def __init__(self, workdir):
        self.workdir = Path(workdir)

    @property
    def centre(self):
        return (self.width // 2, self.height // 2)

    def start_session(self, label):
        (self.workdir / label).mkdir(parents=True, exist_ok=True)
        return XSession(primary=True, tray=False, workdir=self.workdir / label).start()

    def start_program(self, launcher):
        return launcher.start(wait=True)

    def pixel_reader(self, session):
        """`pixel(x, y)` of the screen as it is now."""
        return session.screen.pixel

    def compositor_pid(self, session):
        return None  # picom's share is not measured on X11


class KwinDesktop(X11Desktop):
    """The headless KWin of the end-to-end tests (harness/kwin_session.py)."""

    width, height = KWIN_WIDTH, KWIN_HEIGHT
    background = hex_rgb(KWIN_BACKGROUND)
    # The X11 circle scaled to the smaller output.
    radius = round(X11Desktop.radius * KWIN_HEIGHT / HEIGHT)
    everything = False

    def start_session(self, label):
        return KwinSession().start()

    def start_program(self, launcher):
        program = start_on_kwin(launcher)
        # Until the script runs, KWin's pointer does not reach the program.
        program.wait_log(r"KWin runs the pointer script", timeout=60)
        return program

    def pixel_reader(self, session):
        return session.frame().pixel  # one screenshot, about 0.1 s

    def compositor_pid(self, session):
        return next(proc.pid for proc in session.procs if proc.name == "kwin")

    def describe(self, session):
        """How KWin composites, from its support information ("OpenGL, llvmpipe (...)")."""
        (text,) = session.bus.call_sync(
            "org.kde.KWin", "/KWin", "org.kde.KWin", "supportInformation", None,
            GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()
        fields = dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)
        kind = fields.get("Compositing Type", "?").strip()
        renderer = fields.get("OpenGL renderer string", "").strip()
        return f"{kind}, {renderer}" if renderer else kind


# -- one build ------------------------------------------------------------------


FLOOR_DOT_RGB = (255, 0, 255)  # bench/floor/index.html


def spotlight_shown(colour):
    return near(colour, BACKGROUND_RGB, 6)


def floor_dot_shown(colour):
    return near(colour, FLOOR_DOT_RGB, 6)


def drawing_at_pointer(desktop, pixel, shown):
    """The build draws at the pointer (the desktop's centre): the floor's dot there;
    the spotlight's hole there and its dim in a far corner, since the bare
    background at the pointer would pass for the hole before the overlay is up."""
    x, y = desktop.centre
    if shown is not spotlight_shown:
        return shown(pixel(x, y))
    return (near(pixel(x, y), desktop.background, 6)
            and near(pixel(desktop.width - 60, desktop.height - 60), scale(desktop.background, 0.45), 8))


def measure_build(desktop, label, binary, workdir, soak_s=0, full=True, shown=spotlight_shown):
    """(a) for every build; with `full`, (b) and PSS, and where the desktop allows it
    latency and (c) (unless a floor). On a desktop with a measured compositor its
    CPU during (a) and (b) too."""
    figures = {}
    home = make_home(workdir, f"home-{label}", onboarded=True)
    session = desktop.start_session(label)
    launcher = Launcher(session, binary, home)
    try:
        program = desktop.start_program(launcher)
        pid, compositor = program.proc.pid, desktop.compositor_pid(session)
        session.input.move(*desktop.centre)
        wait_until(lambda: drawing_at_pointer(desktop, desktop.pixel_reader(session), shown), 90,
                   f"{label} drawing at the pointer", interval=0.1)
        time.sleep(3.0)  # let the web process settle after its first frames
        figures["pss_start"] = tree_pss_mib(pid)
        session.input.move(*desktop.centre)
        time.sleep(1.0)
        figures["threads_a"] = []
        cpu = cpu_percent_while(pid, stay_still, threads=figures["threads_a"], compositor=compositor)
        figures["cpu_a"], figures["compositor_a"], figures["others_a"] = cpu
        if full:
            cpu = cpu_percent_while(pid, circle_mover(session, desktop.radius, centre=desktop.centre),
                                    compositor=compositor)
            figures["cpu_b"], figures["compositor_b"], figures["others_b"] = cpu
        if full and desktop.everything:
            samples, misses = latency_ms(session, shown)
            figures["latency"] = (samples, misses)
        if full and desktop.everything and shown is spotlight_shown:
            figures["points_sent"] = draw_strokes(session)
            draw_arrows(session)
            figures["cpu_c"] = cpu_percent_while(pid, circle_mover(session)).tree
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
        if launcher.program is not None:
            launcher.program.stop()
        session.stop()
    return figures


def measure_bare_desktop(desktop):
    """The compositor's CPU with no overlay, for (a) and (b), and how long one
    read-back of the screen takes (median of 5)."""
    session = desktop.start_session("bare")
    try:
        compositor = desktop.compositor_pid(session)
        session.input.move(*desktop.centre)
        time.sleep(3.0)
        figures = {}
        for case, action in (("a", stay_still),
                             ("b", circle_mover(session, desktop.radius, centre=desktop.centre))):
            cpu = cpu_percent_while(compositor, action)
            figures["cpu_" + case], figures["others_" + case] = cpu.tree, cpu.others
        times = []
        for _ in range(5):
            t0 = time.perf_counter()
            desktop.pixel_reader(session)
            times.append((time.perf_counter() - t0) * 1000)
        figures["readback_ms"] = statistics.median(times)
        figures["describe"] = desktop.describe(session)
    finally:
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


def report_x11(args, ours, floor, ref):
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


def report_kwin(desktop, ours, floor, bare):
    print(f"desktop: headless KWin (kwin_wayland --virtual; compositing: {bare['describe']}),"
          f" {desktop.width} x {desktop.height}, circle radius {desktop.radius} px")
    for case, what in (("a", "pointer still"), ("b", "pointer moving")):
        print(f"cpu ({case}) {what}: program {ours['cpu_' + case]:.1f} % of one core,"
              f" floor {floor['cpu_' + case]:.1f} %, ratio {ratio_text(ours['cpu_' + case], floor['cpu_' + case])};"
              f" KWin itself {ours['compositor_' + case]:.1f} % with the program,"
              f" {floor['compositor_' + case]:.1f} % with the floor, {bare['cpu_' + case]:.1f} % with no overlay")
        print(f"  ({case}) everything else on the machine meanwhile (not this script):"
              f" {ours['others_' + case]:.1f} % with the program, {floor['others_' + case]:.1f} % with the floor,"
              f" {bare['others_' + case]:.1f} % with no overlay")
        if case == "a":
            for label, figures in (("program", ours), ("floor", floor)):
                print(f"  (a) busiest threads of the {label}: "
                      + ", ".join(f"{name} {pct:.2f} %" for pct, name in figures["threads_a"]))
    print(f"memory PSS after start-up: program {ours['pss_start']:.1f} MiB, floor {floor['pss_start']:.1f} MiB,"
          f" ratio {ratio_text(ours['pss_start'], floor['pss_start'])}")
    print(f"latency pointer -> screen: not measured on KWin (one screenshot through its D-Bus interface"
          f" takes {bare['readback_ms']:.0f} ms, several frames)")
    print("not run on KWin: (c) with drawings, the soak, the reference (X11 only)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--desktop", choices=("x11", "kwin"), default="x11")
    parser.add_argument("--soak-seconds", type=float, default=600)
    parser.add_argument("--skip-reference", action="store_true")
    args = parser.parse_args()
    on_kwin = args.desktop == "kwin"

    build = Path(args.build)
    product, floor_build, reference = (build / "vexa-glowdeck", build / "glowdeck-floor",
                                       build / "glowdeck-reference")
    for path in [product, floor_build] + ([] if args.skip_reference or on_kwin else [reference]):
        if not os.access(path, os.X_OK):
            sys.exit(f"not built: {path}")

    workdir = tempfile.mkdtemp(prefix="glowdeck-bench-")
    if on_kwin:
        desktop = KwinDesktop(workdir)
        ours = measure_build(desktop, "program", product, workdir)
        floor = measure_build(desktop, "floor", floor_build, workdir, shown=floor_dot_shown)
        report_kwin(desktop, ours, floor, measure_bare_desktop(desktop))
        return
    desktop = X11Desktop(workdir)
    ours = measure_build(desktop, "program", product, workdir, args.soak_seconds)
    floor = measure_build(desktop, "floor", floor_build, workdir, shown=floor_dot_shown)
    ref = None if args.skip_reference else measure_build(desktop, "reference", reference, workdir, full=False)
    report_x11(args, ours, floor, ref)


if __name__ == "__main__":
    main()
