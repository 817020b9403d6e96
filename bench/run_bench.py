#!/usr/bin/python3
"""Benchmark of the running program on a private X desktop (1920 x 1080, picom).

Three builds of the same host are measured in one run: the program; the
engine's floor (glowdeck-floor: the overlay page replaced by one that only
moves a small element to the pointer, so what it costs is WebKit's and the
host's delivery, not ours); and the reference (the full-redraw renderer),
which still tells something with the pointer still. The program and the
floor are measured with their pages composited and then painted in software
(GLOWDECK_COMPOSITING on, then off; --compositing picks one, or the way the
program chooses for the engine), the reference in the first; the soak runs
last, painted the way the program chooses.

The headline is what reaches the screen, as a screen recorder sees it: the
root window is grabbed at 60 fps (glowdeck-screen-capture) while the pointer
circles at 60 moves a second, the hole's centre (the floor's square) found in
each frame and matched to the injected moves (bench/delivery.py): spotlight
updates delivered per second and each move's lag to its first appearance,
in (b) and in (c) with drawings on screen and chips coming and going (the
drawings lie beside the circle, where they cannot hide the hole from the
recorder; pulses would, so (c) has none).

Prints, for each way of painting, one line per figure with the ratio program /
floor, then one table of the headline figures:
  - CPU of the whole process tree (host + web processes), in % of one core
    over 10 s: (a) pointer still (also for the reference), (b) pointer moving
    along a circle at 60 moves a second, and for the program (c) as (b) with
    10,000 stroke points and 50 arrows on screen;
  - where (a) goes: the busiest threads of the tree, per process;
  - memory of the tree (anonymous, and PSS) after start-up, and for the program over a
    soak of continuous synthetic input (pointer moves, clicks, keys, drawing,
    clearing, F5 and F6; 30 minutes unless told): its private memory (USS)
    with PSS beside it, growth per hour, file descriptors and threads at the
    end, and whether a click and a key still show;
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

With `--desktop gnome` the same figures come from the headless GNOME Shell 43
of the end-to-end tests (1280 x 720, the overlay an X11 window on Xwayland,
the pointer from the program's extension, enabled as a package installs it),
beside the CPU of gnome-shell, of Xwayland and of the session's buses and
services, so that what the extension itself costs in the shell can be read
off. The extension lets only an executable named vexa-glowdeck attach, and
without it the floor sees no pointer: the floor runs twice, as a copy under
the program's name (attached, the floor the program is compared with) and
under its own (unattached: the shell without the extension's work). A
screenshot from the shell takes about 0.13 s: no latency there either.

On KWin and GNOME the CPU figures are one table: a column a build (and one
for the desktop with no overlay at all), a row a process, for (a) and (b).

With `--secret-prompts` it measures instead what the check for secret
prompts costs per key (glowdeck-secret-prompt-cost) on the X desktop, with
two xterms open: the decision the keyboard sampler makes before a key's chip
is drawn, with terminals at a line and one at a password prompt, and the
share of a core it takes while a prompt waits; with one tab, and with 200
tabs and 3,000 processes under the terminal.

Usage: bench/run_bench.py [--build DIR] [--desktop x11|kwin|gnome] [--soak-seconds N] [--skip-reference]
                          [--compositing both|on|off|default]
       bench/run_bench.py [--build DIR] --secret-prompts
"""

import argparse
import collections
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import textwrap
import time
from pathlib import Path

import delivery

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import gi  # noqa: E402

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from harness.gnome_session import BACKGROUND as GNOME_BACKGROUND  # noqa: E402
from harness.gnome_session import HEIGHT as GNOME_HEIGHT  # noqa: E402
from harness.gnome_session import WIDTH as GNOME_WIDTH  # noqa: E402
from harness.gnome_session import GnomeSession, start_on_gnome  # noqa: E402
from harness.kwin_session import BACKGROUND as KWIN_BACKGROUND  # noqa: E402
from harness.kwin_session import HEIGHT as KWIN_HEIGHT  # noqa: E402
from harness.kwin_session import WIDTH as KWIN_WIDTH  # noqa: E402
from harness.kwin_session import KwinSession, start_on_kwin  # noqa: E402
from harness.chips import chip_row  # noqa: E402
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


def cpu_seconds(pids):
    """User + system time of the live processes among `pids`, their children that ended included."""
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # utime, stime, cutime, cstime are fields 14-17 (1-based) of the whole line.
        total += sum(int(v) for v in fields[11:15])
    return total / CLK_TCK


def tree_cpu_seconds(pid):
    """User + system time of every live process in the tree, children that ended included."""
    return cpu_seconds(process_tree(pid))


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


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


def tree_memory_mib(pid):
    """(USS, PSS, anonymous) of the process tree in MiB. USS, the memory only
    the tree holds, is what a leak moves; PSS also moves with whatever else
    maps the same libraries (other WebKit programs coming and going);
    anonymous memory is what the processes allocated (heaps, buffers), none
    of it code or files."""
    private_kib = pss_kib = anon_kib = 0
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    field, _, rest = line.partition(":")
                    if field in ("Private_Clean", "Private_Dirty", "Private_Hugetlb"):
                        private_kib += int(rest.split()[0])
                    elif field == "Pss":
                        pss_kib += int(rest.split()[0])
                    elif field == "Anonymous":
                        anon_kib += int(rest.split()[0])
        except OSError:
            continue
    return private_kib / 1024, pss_kib / 1024, anon_kib / 1024


def tree_handles(pid):
    """(open file descriptors, threads) of the process tree."""
    fds = threads = 0
    for p in process_tree(pid):
        try:
            fds += len(os.listdir(f"/proc/{p}/fd"))
            with open(f"/proc/{p}/status") as f:
                threads += next(int(line.split()[1]) for line in f if line.startswith("Threads:"))
        except (OSError, StopIteration):
            continue
    return fds, threads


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


Cpu = collections.namedtuple("Cpu", "tree desktop others")


def cpu_percent_while(pid, action, seconds=MEASURE_S, threads=None, desktop_parts=()):
    """CPU in % of one core while `action(deadline)` runs for `seconds`: of the
    tree of `pid` (None without one), of each of the desktop's `desktop_parts`
    ([(name, pids)], each process alone) as {name: %}, and of everything else
    on the machine but this process (what else ran skews the figures: on a
    shared machine, someone else's tests).

    With a list as `threads`, the busiest threads of the tree go into it.
    """
    before = thread_cpu_ticks(pid) if threads is not None else None
    start_parts = {name: cpu_seconds(pids) for name, pids in desktop_parts}
    start_machine, start_self = machine_busy_seconds(), own_cpu_seconds()
    start_cpu, start = tree_cpu_seconds(pid) if pid else 0.0, time.monotonic()
    action(start + seconds)
    elapsed = time.monotonic() - start
    tree = tree_cpu_seconds(pid) - start_cpu if pid else 0.0
    parts = {name: cpu_seconds(pids) - start_parts[name] for name, pids in desktop_parts}
    machine = machine_busy_seconds() - start_machine - (own_cpu_seconds() - start_self)
    if threads is not None:
        threads.extend(busiest_threads(before, thread_cpu_ticks(pid), elapsed))
    return Cpu(100.0 * tree / elapsed if pid else None,
               {name: 100.0 * spent / elapsed for name, spent in parts.items()},
               100.0 * max(0.0, machine - tree - sum(parts.values())) / elapsed)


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


# Where the drawings of (c) go: two bands beside the pointer's circle, so
# that what the recorder looks for in the circle (the hole's bare
# background) is never covered by them.
DRAWING_BANDS = ((60, 440), (1480, 1860))


def draw_strokes(session, points_total=10_000, per_stroke=500, rate=250.0):
    """Holds F3 and draws wavy rows in the bands beside the circle; returns
    the moves sent."""
    inp, sent = session.input, 0
    rows = points_total // per_stroke
    inp.key_down("F3")
    time.sleep(0.3)
    try:
        for row in range(rows):
            y0 = 120 + (row // 2) * (HEIGHT - 240) / max(1, rows // 2 - 1)
            left, right = DRAWING_BANDS[row % 2]
            inp.move(left, y0)
            time.sleep(0.03)
            inp.down("left")
            for i in range(1, per_stroke):
                x = left + (right - left) * i / per_stroke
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
            left, right = DRAWING_BANDS[k % 2]
            x0 = left + ((k // 2) % 2) * (right - left - 140)
            y0 = 140 + (k // 4) * 62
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


def soak(session, seconds, program=None):
    """Pointer moves, clicks, key presses, drawing and clearing, hiding and
    showing the overlay, opening and closing the settings, round and round."""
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
        if round_no % 5 == 4:
            inp.tap("F5")  # hidden...
            time.sleep(0.3)
            inp.tap("F5")  # ...and shown again
        if program is not None and round_no % 7 == 6:
            inp.tap("F6")
            settings = program.settings()
            wait_until(lambda: session.windows.viewable(settings), 15, "the settings window")
            session.windows.request_close(settings)
            wait_until(lambda: not session.windows.viewable(settings), 10, "the settings to hide")
        round_no += 1
    inp.tap("F4")


def click_and_key_still_show(session):
    """After the soak: a click pulses and a key makes a chip, read on the screen."""
    inp, screen = session.input, session.screen
    inp.move(700, 500)
    time.sleep(0.5)
    inp.click(700, 500)

    def pink(c):  # the left button's pulse over the background: red rises, green stays low
        return c[0] >= 100 and c[0] > c[1] + 30

    pulsed = wait_until(lambda: pink(screen.pixel(715, 500)), 2.0, "a pulse after the soak",
                        interval=0.01)
    inp.tap("k")
    chip = wait_until(lambda: chip_row(screen), 2.0, "a chip after the soak", interval=0.01)
    return bool(pulsed) and bool(chip)


# -- what reaches the screen ----------------------------------------------------


# The recorder's circle: the benchmark's, 40 px higher, so that the hole's
# inner disk stays clear of the chip row (from 920 px down, with its shadow
# from 905) at the circle's lowest point.
RECORDED_CENTRE = (WIDTH // 2, HEIGHT // 2 - 40)


def tracked(shown):
    """(colour, least pixels counted) of what the recorder follows: the hole's
    bare background (its inner disk, about 6,500 pixels at stride 2) or the
    floor's square (400)."""
    return (BACKGROUND_RGB, 3000) if shown is spotlight_shown else (FLOOR_DOT_RGB, 200)


def delivering(session, build, shown, figures, key, after_move=None):
    """An action for cpu_percent_while: the pointer on the benchmark's circle
    while the screen is recorded; the delivery figures go to figures[key]."""
    colour, least = tracked(shown)
    region = delivery.circle_region(RECORDED_CENTRE, 300, 140, WIDTH, HEIGHT)

    def run(deadline):
        seconds = max(1.0, deadline - time.monotonic() - 0.6)
        recorder = {}
        moves, frames = delivery.record_while_moving(session, build, colour, RECORDED_CENTRE, 300, region,
                                                     seconds=seconds, summary=recorder,
                                                     after_move=after_move)
        figures[key] = delivery.delivery_figures(moves, frames, least)
        figures[key + "_recorder"] = recorder
    return run


def typing_along(session, every=30, hold=4):
    """after_move for the recorder: a letter pressed every `every` moves and
    released `hold` moves later, so chips come and go."""
    letters = "glowdeck"

    def after_move(i):
        letter = letters[(i // every) % len(letters)]
        if i % every == 0:
            session.input.key_down(letter)
        elif i % every == hold:
            session.input.key_up(letter)
    return after_move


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

    def __init__(self, session, binary, home, env=None):
        self.session, self.binary, self.home, self.env = session, binary, home, env
        self.program = None

    def start(self, wait=True):
        self.program = Program(self.session, self.binary, self.home, extra_env=self.env).start()
        if wait:
            self.program.wait_started(timeout=90)
        return self.program


class X11Desktop:
    """Xvfb + picom (harness/xsession.py); every figure is measured here."""

    width, height = WIDTH, HEIGHT
    background = BACKGROUND_RGB
    everything = True

    def __init__(self, workdir):
        self.workdir = Path(workdir)

    @property
    def centre(self):
        return (self.width // 2, self.height // 2)

    @property
    def radius(self):
        """The pointer's circle: 300 px on the 1080 lines of X11, scaled to the desktop."""
        return round(300 * self.height / HEIGHT)

    def start_session(self, label):
        (self.workdir / label).mkdir(parents=True, exist_ok=True)
        return XSession(primary=True, tray=False, workdir=self.workdir / label).start()

    def start_program(self, launcher):
        return launcher.start(wait=True)

    def pixel_reader(self, session):
        """`pixel(x, y)` of the screen as it is now."""
        return session.screen.pixel

    def desktop_parts(self, session):
        """[(name, pids)]: the desktop's processes whose CPU is shown beside the program's."""
        return []  # picom's share is not measured on X11


class HeadlessDesktop(X11Desktop):
    """A headless Wayland desktop of the end-to-end tests, read back through
    screenshots too slow for latency; (c), the soak and the reference stay on X11."""

    everything = False
    name = "?"
    screenshot = "one screenshot"
    notes = ()  # lines printed under the figures

    def pixel_reader(self, session):
        return session.frame().pixel

    def floors(self, floor_build):
        """[(label, binary)] of the floor builds measured beside the program, the
        first the one the program is compared with."""
        return [("floor", floor_build)]

    @staticmethod
    def pid_of(session, name):
        """The id of the session's process started as `name`."""
        return next(proc.pid for proc in session.procs if proc.name == name)


class KwinDesktop(HeadlessDesktop):
    """The headless KWin of the end-to-end tests (harness/kwin_session.py)."""

    name = "KWin"
    width, height = KWIN_WIDTH, KWIN_HEIGHT
    background = hex_rgb(KWIN_BACKGROUND)
    screenshot = "one screenshot through its D-Bus interface"

    def start_session(self, label):
        return KwinSession().start()

    def start_program(self, launcher):
        program = start_on_kwin(launcher)
        # Until the script runs, KWin's pointer does not reach the program.
        program.wait_log(r"KWin runs the pointer script", timeout=60)
        return program

    def desktop_parts(self, session):
        return [("KWin", process_tree(self.pid_of(session, "kwin")))]

    def describe(self, session):
        """How KWin composites, from its support information ("OpenGL, llvmpipe (...)")."""
        (text,) = session.bus.call_sync(
            "org.kde.KWin", "/KWin", "org.kde.KWin", "supportInformation", None,
            GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()
        fields = dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)
        kind = fields.get("Compositing Type", "?").strip()
        renderer = fields.get("OpenGL renderer string", "").strip()
        what = f"{kind}, {renderer}" if renderer else kind
        return f"kwin_wayland --virtual; compositing: {what}"


GNOME_UUID = "glowdeck@vexa.com"
PROGRAM_NAME = "vexa-glowdeck"  # the only executable the extension lets attach


class GnomeDesktop(HeadlessDesktop):
    """The headless GNOME Shell 43 of the end-to-end tests (harness/gnome_session.py)
    with the program's extension enabled; the overlay an X11 window on Xwayland,
    the pointer from the extension inside the shell."""

    name = "GNOME Shell"
    width, height = GNOME_WIDTH, GNOME_HEIGHT
    background = hex_rgb(GNOME_BACKGROUND)
    screenshot = "one screenshot from the shell, Shell.Screenshot through the test extension,"
    notes = (
        "floor: glowdeck-floor run under the program's name, so that the extension lets it attach"
        " and it follows the pointer as the program does.",
        "floor, unattached: glowdeck-floor under its own name, which the extension turns away: no"
        " extension work in the shell, but no pointer either (Xwayland sees it over X11 windows"
        " only), so its dot stays put in (b).",
        "The extension's own cost in the shell: gnome-shell with the floor less with the floor,"
        " unattached. In (a) that is its button check every 16 ms alone; in (b) it also holds"
        " compositing the attached floor's moving dot.",
        "Every column's gnome-shell includes moving the pointer: the test extension's virtual"
        " pointer, 60 D-Bus calls a second in (b).",
    )

    def __init__(self, workdir, build):
        super().__init__(workdir)
        self.build = Path(build).resolve()

    def start_session(self, label):
        extension = self.build / "gnome-extension" / "legacy"
        return GnomeSession(extensions=[str(extension)], enabled=[GNOME_UUID]).start()

    def floors(self, floor_build):
        # A copy, as the extension checks the name behind /proc/<pid>/exe (a
        # symbolic link would resolve to glowdeck-floor); the web extensions
        # are found beside the executable.
        folder = self.workdir / "floor-as-program"
        folder.mkdir()
        shutil.copy2(floor_build, folder / PROGRAM_NAME)
        (folder / "web-extensions").symlink_to(self.build / "web-extensions")
        # Unattached, the floor draws its dot where Xwayland's pointer starts
        # and stays: the centre, where measure_build looks for it.
        return [("floor", folder / PROGRAM_NAME), ("floor, unattached", floor_build)]

    def start_program(self, launcher):
        program = start_on_gnome(launcher)
        if Path(launcher.binary).name == PROGRAM_NAME:
            program.wait_log(r"GNOME Shell extension attached", timeout=60)
        else:
            program.wait_log(r"GNOME Shell extension does not answer", timeout=60)
        return program

    def desktop_parts(self, session):
        shell = self.pid_of(session, "gnome-shell")
        xwayland = [p for p in process_tree(shell) if process_name(p) == "Xwayland"]
        # The buses carry the extension's signals; the services are the shell's.
        rest = [p for p in session.processes() if p != shell and p not in xwayland]
        return [("gnome-shell", [shell]), ("Xwayland", xwayland), ("buses, services", rest)]

    def describe(self, session):
        """The shell's version, and the Mesa driver it renders with (no GPU here)."""
        version = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True,
                                 timeout=30).stdout.strip()
        with open(f"/proc/{self.pid_of(session, 'gnome-shell')}/maps") as f:
            libraries = {line.split()[-1].rsplit("/", 1)[-1] for line in f if "/" in line}
        drivers = sorted(name[:-len("_dri.so")] for name in libraries if name.endswith("_dri.so"))
        llvm = any(name.startswith("libLLVM") for name in libraries)
        gl = f"Mesa {'/'.join(drivers) or '?'}{' (llvmpipe)' if 'swrast' in drivers and llvm else ''}"
        log = (session.workdir / "gnome-shell.log").read_text(errors="replace")
        xwayland = "Xwayland without glamor" if "glamor, falling back to sw" in log else "Xwayland"
        return f"gnome-shell {version.removeprefix('GNOME Shell ')} --headless, {gl}; the overlay on {xwayland}"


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


class UnsoundPainting(Exception):
    """The engine cannot paint this way: the program's own line says why."""


def measure_build(desktop, label, binary, workdir, soak_s=0, full=True, shown=spotlight_shown, env=None,
                  build=None):
    """(a) for every build; with `full`, (b) and memory, and where the desktop
    allows it what reaches the screen in (b), latency and (c) (unless a
    floor). The CPU of the desktop's own processes during (a) and (b) too,
    where the desktop names them. `env`: the program's extra environment
    (the way its pages are painted)."""
    figures = {}
    home = make_home(workdir, "home-" + label.replace(", ", "-").replace(" ", "-"), onboarded=True)
    session = desktop.start_session(label)
    launcher = Launcher(session, binary, home, env)
    recorded = full and desktop.everything and build is not None
    try:
        program = desktop.start_program(launcher)
        pid, parts = program.proc.pid, desktop.desktop_parts(session)
        painting = next((line for line in program.log_lines() if "WebKitGTK" in line), "")
        if "leave trails" in painting:
            raise UnsoundPainting(painting.removeprefix("[vexa-glowdeck] "))
        session.input.move(*desktop.centre)
        wait_until(lambda: drawing_at_pointer(desktop, desktop.pixel_reader(session), shown), 90,
                   f"{label} drawing at the pointer", interval=0.1)
        time.sleep(3.0)  # let the web process settle after its first frames
        figures["memory_start"] = tree_memory_mib(pid)
        figures["pss_start"] = figures["memory_start"][1]
        figures["painting"] = painting
        session.input.move(*desktop.centre)
        time.sleep(1.0)
        figures["threads_a"] = []
        cpu = cpu_percent_while(pid, stay_still, threads=figures["threads_a"], desktop_parts=parts)
        figures["cpu_a"], figures["desktop_a"], figures["others_a"] = cpu
        if full:
            mover = (delivering(session, build, shown, figures, "delivery_b") if recorded
                     else circle_mover(session, desktop.radius, centre=desktop.centre))
            figures["threads_b"] = []
            cpu = cpu_percent_while(pid, mover, threads=figures["threads_b"], desktop_parts=parts)
            figures["cpu_b"], figures["desktop_b"], figures["others_b"] = cpu
            figures["memory_moved"] = tree_memory_mib(pid)
        if full and desktop.everything:
            samples, misses = latency_ms(session, shown)
            figures["latency"] = (samples, misses)
        if full and desktop.everything and shown is spotlight_shown:
            figures["points_sent"] = draw_strokes(session)
            draw_arrows(session)
            mover = (delivering(session, build, shown, figures, "delivery_c", typing_along(session))
                     if recorded else circle_mover(session))
            figures["cpu_c"] = cpu_percent_while(pid, mover).tree
            figures["memory_drawn"] = tree_memory_mib(pid)
            session.input.tap("F4")
        if soak_s > 0:
            time.sleep(1.0)
            before = tree_memory_mib(pid)
            handles_before = tree_handles(pid)
            # Measured at half time too: memory that warms up (code paged in,
            # caches filled) grows in the first half only, a leak in both.
            soak(session, soak_s / 2, program)
            time.sleep(3.0)
            half = tree_memory_mib(pid)
            soak(session, soak_s / 2, program)
            time.sleep(3.0)
            figures["soak"] = (before, half, tree_memory_mib(pid))
            figures["soak_handles"] = (handles_before, tree_handles(pid))
            figures["soak_still_shows"] = click_and_key_still_show(session)
        if not program.running():
            raise RuntimeError(f"{label} ended during the benchmark:\n{program.stderr()[-2000:]}")
        figures["log_errors"] = [line for line in program.log_lines()
                                 if "rror" in line or "CRITICAL" in line or "WARNING" in line]
    finally:
        if launcher.program is not None:
            launcher.program.stop()
        session.stop()
    return figures


def measure_bare_desktop(desktop):
    """The desktop's own CPU with no overlay, for (a) and (b), and how long one
    read-back of the screen takes (median of 5)."""
    session = desktop.start_session("bare")
    try:
        session.input.move(*desktop.centre)
        time.sleep(3.0)
        parts = desktop.desktop_parts(session)
        figures = {}
        for case, action in (("a", stay_still),
                             ("b", circle_mover(session, desktop.radius, centre=desktop.centre))):
            cpu = cpu_percent_while(None, action, desktop_parts=parts)
            figures["cpu_" + case], figures["desktop_" + case], figures["others_" + case] = cpu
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


def delivery_text(d):
    if d is None or d.updates_per_s is None:
        return "not recorded"
    lag = (f"lag median {d.lag_ms[0]:.0f} ms, p95 {d.lag_ms[1]:.0f}, max {d.lag_ms[2]:.0f}"
           if d.lag_ms else "no lag (nothing matched)")
    return (f"{d.updates_per_s:.1f} updates/s delivered ({d.moves_shown} moves shown, {d.moves_skipped}"
            f" skipped, {d.went_back} frames back, {d.no_hole} without it, {d.unmatched} unmatched;"
            f" capture {d.capture_fps:.1f} fps), {lag}")


def report_delivery(ours, floor):
    for name, figures in (("program", ours), ("floor", floor)):
        recorder = figures.get("delivery_b_recorder", {})
        print(f"on screen (b), {name}: {delivery_text(figures.get('delivery_b'))}"
              + (f"; the recorder {recorder['cpu_percent']:.1f} % of a core, {recorder['late']} late frames"
                 if recorder else ""))
    print(f"on screen (c), program with drawings and chips: {delivery_text(ours.get('delivery_c'))}")


def report_soak(args, figures):
    print(f"== soak: {figures['painting'].removeprefix('[vexa-glowdeck] ')}")
    before, half, after = figures["soak"]
    hours = args.soak_seconds / 3600
    for name, i in (("USS (private)", 0), ("PSS", 1), ("anonymous", 2)):
        print(f"memory {name} over a {args.soak_seconds:g} s soak: {before[i]:.1f} -> {half[i]:.1f}"
              f" -> {after[i]:.1f} MiB, growth {after[i] - before[i]:+.1f} MiB"
              f" ({half[i] - before[i]:+.1f} in the first half, {after[i] - half[i]:+.1f} in the second;"
              f" second half {(after[i] - half[i]) / (hours / 2):+.1f} MiB an hour)")
    (fds0, threads0), (fds1, threads1) = figures["soak_handles"]
    print(f"after the soak: {fds1} file descriptors (before {fds0}), {threads1} threads (before"
          f" {threads0}); a click and a key still show: {'yes' if figures['soak_still_shows'] else 'NO'}")


def report_x11(args, ours, floor, ref):
    report_delivery(ours, floor)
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
    for name, figures in (("program", ours), ("floor", floor)):
        print(f"  (b) busiest threads of the {name}: "
              + ", ".join(f"{thread} {pct:.2f} %" for pct, thread in figures["threads_b"][:5]))
    for when in ("start", "moved", "drawn"):
        mem = [f"{name} {figures['memory_' + when][2]:.1f}" for name, figures in (("program", ours), ("floor", floor))
               if "memory_" + when in figures]
        print(f"memory anonymous after {when}: {', '.join(mem)} MiB")
    print(f"memory PSS after start-up: program {ours['pss_start']:.1f} MiB, floor {floor['pss_start']:.1f} MiB,"
          f" ratio {ratio_text(ours['pss_start'], floor['pss_start'])}"
          + (f"; reference {ref['pss_start']:.1f} MiB" if ref else ""))
    mine, my_misses = latency_figures(ours)
    base, base_misses = latency_figures(floor)
    if mine and base:
        print(f"latency pointer -> screen over 200 moves: program median {mine[0]:.1f} ms, p95 {mine[1]:.1f} ms"
              f" (max {mine[2]:.1f}, missed {my_misses}); floor median {base[0]:.1f} ms, p95 {base[1]:.1f} ms"
              f" (max {base[2]:.1f}, missed {base_misses}); ratios {ratio_text(mine[0], base[0])},"
              f" {ratio_text(mine[1], base[1])}")
    else:
        print(f"latency pointer -> screen: not seen on screen (missed: program {my_misses}, floor {base_misses})")


# How the pages are painted in a run (GLOWDECK_COMPOSITING; None: as the
# program chooses for the engine).
MODES = {
    "both": (("composited", "on"), ("software", "off")),
    "on": (("composited", "on"),),
    "off": (("software", "off"),),
    "default": (("as chosen", None),),
}


def report_modes(results):
    """One table of the headline figures: a column a build and mode."""
    rows = [["", *(f"{name}, {mode}" for mode, *_ in results for name in ("program", "floor"))]]

    def row(title, cell):
        rows.append([title, *(cell(figures) for _, ours, floor in results for figures in (ours, floor))])

    def deliv(key, what):
        def cell(figures):
            d = figures.get(key)
            if d is None or d.updates_per_s is None:
                return "-"
            return what(d)
        return cell

    row("updates delivered / s (b)", deliv("delivery_b", lambda d: f"{d.updates_per_s:.1f}"))
    row("lag median / p95, ms (b)", deliv("delivery_b", lambda d: f"{d.lag_ms[0]:.0f} / {d.lag_ms[1]:.0f}"
                                         if d.lag_ms else "-"))
    row("cpu (a) still, %", lambda f: f"{f['cpu_a']:.1f}")
    row("cpu (b) moving, %", lambda f: f"{f['cpu_b']:.1f}")
    row("updates / s with drawings, chips (c)", deliv("delivery_c", lambda d: f"{d.updates_per_s:.1f}"))
    row("cpu (c), %", lambda f: f"{f['cpu_c']:.1f}" if "cpu_c" in f else "-")
    row("anonymous memory after start, MiB", lambda f: f"{f['memory_start'][2]:.0f}")
    row("anonymous memory after (c), MiB",
        lambda f: f"{f['memory_drawn'][2]:.0f}" if "memory_drawn" in f else "-")
    row("PSS after start, MiB", lambda f: f"{f['pss_start']:.0f}")
    print("== summary")
    for line in table(rows):
        print(line)
    for mode, ours, floor in results:
        print(f"  {mode}: program / floor, cpu (b) {ratio_text(ours['cpu_b'], floor['cpu_b'])}")


def table(rows):
    """Lines of `rows` (lists of cells), the first column left-aligned, the others right."""
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    return ["  ".join(cell.ljust(w) if i == 0 else cell.rjust(w)
                      for i, (cell, w) in enumerate(zip(row, widths))) for row in rows]


def report_headless(desktop, runs, bare):
    """`runs`: [(label, figures)] of the program first, then its floor, then any other build."""
    (_, ours), (_, floor) = runs[:2]
    print(f"desktop: headless {desktop.name} ({bare['describe']}), {desktop.width} x {desktop.height},"
          f" circle radius {desktop.radius} px")
    columns = [*runs, ("no overlay", bare)]
    rows = [["cpu, % of one core over 10 s", *(label for label, _ in columns)]]
    for case, what in (("a", "pointer still"), ("b", "pointer moving")):
        rows.append([f"({case}) {what}", *("" for _ in columns)])
        rows.append(["  the build (process tree)",
                     *("-" if f["cpu_" + case] is None else f"{f['cpu_' + case]:.1f}" for _, f in columns)])
        for name in bare["desktop_" + case]:
            rows.append([f"  {name}", *(f"{f['desktop_' + case][name]:.1f}" for _, f in columns)])
        rows.append(["  everything else on the machine", *(f"{f['others_' + case]:.1f}" for _, f in columns)])
    for line in table(rows):
        print(line)
    print("  (everything else: not this script; someone else's tests skew the figures)")
    for note in desktop.notes:
        print(textwrap.fill(note, 100, initial_indent="  ", subsequent_indent="    "))
    print(f"ratio program / floor: (a) {ratio_text(ours['cpu_a'], floor['cpu_a'])},"
          f" (b) {ratio_text(ours['cpu_b'], floor['cpu_b'])}")
    for label, figures in runs:
        print(f"  (a) busiest threads of the {label}: "
              + ", ".join(f"{name} {pct:.2f} %" for pct, name in figures["threads_a"]))
    print("memory PSS after start-up: "
          + ", ".join(f"{label} {figures['pss_start']:.1f} MiB" for label, figures in runs)
          + f"; ratio program / floor {ratio_text(ours['pss_start'], floor['pss_start'])}")
    print(f"latency pointer -> screen: not measured on {desktop.name} ({desktop.screenshot}"
          f" takes {bare['readback_ms']:.0f} ms, several frames)")
    print(f"not run on {desktop.name}: (c) with drawings, the soak, the reference (X11 only)")


def measure_secret_prompt_cost(build):
    binary = build / "glowdeck-secret-prompt-cost"
    if not os.access(binary, os.X_OK):
        sys.exit(f"not built: {binary}")
    workdir = Path(tempfile.mkdtemp(prefix="glowdeck-bench-"))
    session = XSession(primary=True, tray=False, workdir=workdir).start()
    terminals = []
    try:
        for _ in range(2):
            terminals.append(subprocess.Popen(["xterm"], env=session.env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
        time.sleep(2)  # mapped and managed
        subprocess.run([str(binary)], env=session.env, check=True, stderr=subprocess.DEVNULL)
    finally:
        for terminal in terminals:
            terminal.kill()
            terminal.wait()
        session.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--desktop", choices=("x11", "kwin", "gnome"), default="x11")
    parser.add_argument("--soak-seconds", type=float, default=1800)
    parser.add_argument("--skip-reference", action="store_true")
    parser.add_argument("--compositing", choices=tuple(MODES), default="both",
                        help="how the pages are painted: both ways one after the other (the default),"
                             " composited (on), in software (off), or as the program chooses")
    parser.add_argument("--secret-prompts", action="store_true")
    args = parser.parse_args()
    if args.secret_prompts:
        measure_secret_prompt_cost(Path(args.build))
        return
    headless = args.desktop != "x11"

    build = Path(args.build)
    product, floor_build, reference = (build / "vexa-glowdeck", build / "glowdeck-floor",
                                       build / "glowdeck-reference")
    for path in [product, floor_build] + ([] if args.skip_reference or headless else [reference]):
        if not os.access(path, os.X_OK):
            sys.exit(f"not built: {path}")
    if args.desktop == "gnome" and not (build / "gnome-extension" / "legacy" / "metadata.json").is_file():
        sys.exit(f"not built: {build / 'gnome-extension' / 'legacy'}")

    workdir = tempfile.mkdtemp(prefix="glowdeck-bench-")
    if headless:
        desktop = KwinDesktop(workdir) if args.desktop == "kwin" else GnomeDesktop(workdir, build)
        runs = [("program", measure_build(desktop, "program", product, workdir))]
        for label, binary in desktop.floors(floor_build):
            runs.append((label, measure_build(desktop, label, binary, workdir, shown=floor_dot_shown)))
        report_headless(desktop, runs, measure_bare_desktop(desktop))
        return
    desktop = X11Desktop(workdir)
    results = []
    for n, (mode, value) in enumerate(MODES[args.compositing]):
        env = {"GLOWDECK_COMPOSITING": value} if value else None
        first = n == 0
        try:
            ours = measure_build(desktop, f"program, {mode}", product, workdir, env=env, build=build)
        except UnsoundPainting as why:
            print(f"== {mode}: not measured: {why}")
            continue
        floor = measure_build(desktop, f"floor, {mode}", floor_build, workdir, shown=floor_dot_shown, env=env,
                              build=build)
        ref = (None if args.skip_reference or not first
               else measure_build(desktop, f"reference, {mode}", reference, workdir, full=False, env=env))
        print(f"== {mode}: {ours['painting'].removeprefix('[vexa-glowdeck] ')}")
        report_x11(args, ours, floor, ref)
        for name, figures in (("program", ours), ("floor", floor)):
            for line in figures["log_errors"]:
                print(f"  {name} logged: {line}")
        results.append((mode, ours, floor))
        sys.stdout.flush()
    report_modes(results)
    if args.soak_seconds > 0:
        # As the program paints for this engine, unasked.
        report_soak(args, measure_build(desktop, "program, soak", product, workdir, args.soak_seconds,
                                        full=False))


if __name__ == "__main__":
    main()
