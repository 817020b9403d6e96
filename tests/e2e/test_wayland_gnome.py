"""On GNOME under Wayland (headless gnome-shell 43) with the program's own
shell extension installed as the package installs it and turned on, over a
native Wayland GTK 3 window: the program attaches to the extension, the
spotlight is centred on the pointer the extension reports, over the top bar
too; clicks pulse and pass through to the window beneath; F1-F6 come from
the extension with their releases; F2 with a drag draws, Escape erases; the
overlay never takes the keyboard; SIGTERM ends the run with status 0 and
the extension lets go of F1-F6.
"""

import os
import shutil
import signal
import subprocess
import sys
import time

import gi
import pytest

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from harness.gnome_session import HEIGHT, PANEL_HEIGHT, WIDTH, start_on_gnome  # noqa: E402
from harness.procs import Proc, wait_until  # noqa: E402
from harness.screen import near  # noqa: E402
from harness.wayland_target import (check_escape_while_f2_is_held_erases,  # noqa: E402
                                    check_f2_drag_draws_an_arrow_that_stays, hole_centre,
                                    is_blue_pulse, is_dimmed, start_target)

UUID = "glowdeck@vexa.com"
GNOME = {"program_extension": True, "enabled": [UUID]}
OVERLAY_TITLE = "VEXA Glowdeck"
PROBE = (640, 400)
FAR = (WIDTH - 60, HEIGHT - 60)
# Pointer positions for the hole's centre: clear of the button's label and
# edges, each with 180 px of plain window around it.
CENTRES = [(400, 250), (900, 500)]


@pytest.fixture(scope="module")
def target(gnome):
    proc, clicks, (probe, far) = start_target(gnome, PROBE, FAR)
    yield {"clicks": clicks, "probe": probe, "far": far, "bare": gnome.frame()}
    proc.stop()


@pytest.fixture(scope="module")
def app(gnome_launcher, target):
    program = start_on_gnome(gnome_launcher)
    program.wait_log(r"GNOME Shell extension attached")
    return program


def undimmed(colour):
    return lambda c: all(v >= 0.85 * u for v, u in zip(c, colour))


def test_the_extension_refuses_every_other_caller(app, gnome):
    """Only the program may attach or name an overlay: this test process is
    not it (the tests after this one show the program still attached)."""
    for method, args in (("Attach", None), ("SetOverlay", GLib.Variant("(sb)", ("0x1", True)))):
        with pytest.raises(GLib.Error, match="AccessDenied"):
            gnome.bus.call_sync("com.vexa.Glowdeck.Shell", "/com/vexa/Glowdeck/Shell",
                                "com.vexa.Glowdeck.Shell1", method, args, None,
                                Gio.DBusCallFlags.NONE, 5000, None)


# Run by a copy of the Python interpreter named as the program: asks to attach.
IMPOSTOR = """
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
try:
    bus.call_sync("com.vexa.Glowdeck.Shell", "/com/vexa/Glowdeck/Shell", "com.vexa.Glowdeck.Shell1",
                  "Attach", None, GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE, 5000, None)
    print("attached")
except GLib.Error as e:
    print(e.message)
"""


def test_another_executable_named_as_the_program_is_refused(app, gnome, tmp_path):
    """A name is no proof: python3 renamed vexa-glowdeck may not attach."""
    impostor = tmp_path / "vexa-glowdeck"
    shutil.copy(os.path.realpath(sys.executable), impostor)
    out = subprocess.run([str(impostor), "-c", IMPOSTOR], env=gnome.env, capture_output=True,
                         text=True, timeout=30)
    assert "AccessDenied" in out.stdout and "another program" in out.stdout, out
    assert "attached" not in out.stdout.split()


def test_the_spotlight_is_centred_on_the_pointer_within_3_px(app, gnome, target):
    level_in = sum(target["far"])
    level_out = sum(0.45 * v for v in target["far"])
    for at in CENTRES:
        gnome.pointer.move(*at)
        gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim")
        gnome.wait_pixel(*at, lambda c: near(c, target["far"], 6), f"the hole at {at}")
        time.sleep(0.2)  # the hole has followed all the way
        x, y = hole_centre(gnome.frame(), at, level_in, level_out)
        assert abs(x - at[0]) <= 3 and abs(y - at[1]) <= 3, f"hole centred at ({x}, {y}), pointer at {at}"


def test_the_overlay_covers_the_top_bar(app, gnome, target):
    """mutter keeps a managed window below the bar: the overlay is not one."""
    gnome.pointer.move(*CENTRES[1])
    gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim")

    def bar_light(frame):
        return sum(sum(frame.pixel(x, y)) for y in range(2, PANEL_HEIGHT - 2, 2)
                   for x in range(0, WIDTH, 2))

    dimmed = bar_light(gnome.frame())
    gnome.tap("F1")
    gnome.wait_pixel(*FAR, undimmed(target["far"]), "no dim after F1")
    try:
        bare = bar_light(gnome.frame())
    finally:
        gnome.tap("F1")
    assert dimmed < 0.6 * bare, f"the top bar is not dimmed ({dimmed} of {bare})"


def test_a_click_pulses_where_it_is_made(app, gnome, target):
    """The buttons come from the extension: no F2 needed, unlike on KWin."""
    at = (700, 300)
    probe = (at[0] + 15, at[1])  # inside the pulse from birth
    gnome.pointer.move(*at)
    time.sleep(0.3)
    gnome.pointer.button(0x111, True)
    try:
        wait_until(lambda: is_blue_pulse(gnome.frame().pixel(*probe)), 2.0,
                   "a right-click pulse", interval=0.02)
    finally:
        gnome.pointer.button(0x111, False)


def test_f1_turns_the_dim_off_and_on_twice(app, gnome, target):
    gnome.pointer.move(*PROBE)
    gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim")
    # A second round needs the first release: without it the next press
    # would count as the key still held.
    for _ in range(2):
        gnome.tap("F1")
        gnome.wait_pixel(*FAR, undimmed(target["far"]), "no dim after F1")
        gnome.tap("F1")
        gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim after F1 again")


def test_a_click_over_the_overlay_reaches_the_window_beneath(app, gnome, target):
    """Also after F1 has made the overlay redraw: mutter 43 forgets the empty
    input shape then, and the extension keeps the overlay from clicks."""
    gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim")
    before = target["clicks"]()
    gnome.pointer.click(*PROBE)
    wait_until(lambda: target["clicks"]() == before + 1, 5, "the click to reach the window")


def test_f2_held_with_a_drag_draws_an_arrow_and_its_release_ends_it(app, gnome, target):
    check_f2_drag_draws_an_arrow_that_stays(gnome, target["clicks"], PROBE)


def test_escape_while_f2_is_held_erases_the_arrows(app, gnome, target):
    """The shell keeps the keyboard while F2 is held; the extension passes Escape on."""
    check_escape_while_f2_is_held_erases(gnome)


def test_the_overlay_never_takes_the_keyboard(app, gnome, target):
    """Not while drawing, and not when another window closes."""
    assert gnome.focus_window() == "wayland target"
    holder = gnome.hold("F2", 1.0)
    time.sleep(0.5)
    assert gnome.focus_window() != OVERLAY_TITLE
    holder.wait(timeout=10)
    script = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, GLib; "
              "w = Gtk.Window(title='passing'); w.show_all(); "
              "GLib.timeout_add(1500, Gtk.main_quit); Gtk.main()")
    passing = Proc("passing", [sys.executable, "-c", script], dict(gnome.env, GDK_BACKEND="wayland"))
    try:
        wait_until(lambda: gnome.focus_window() == "passing", 10, "the passing window's focus")
        wait_until(lambda: not passing.running(), 10, "the passing window to close")
    finally:
        passing.stop()
    time.sleep(0.5)
    assert gnome.focus_window() in ("wayland target", ""), gnome.focus_window()
    # The keys go to the application again after the drawing.
    before = target["clicks"]()
    gnome.pointer.move(*PROBE)
    gnome.tap("space")
    wait_until(lambda: target["clicks"]() == before + 1, 5, "space to press the focused button")


def test_f5_hides_and_shows_the_overlay_still_click_through(app, gnome, target):
    gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim")
    gnome.tap("F5")
    gnome.wait_pixel(*FAR, undimmed(target["far"]), "the overlay hidden by F5")
    gnome.tap("F5")
    gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the overlay shown again by F5")
    gnome.tap("F1")  # a redraw of the window shown anew
    gnome.wait_pixel(*FAR, undimmed(target["far"]), "no dim after F1")
    gnome.tap("F1")
    gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim after F1 again")
    before = target["clicks"]()
    gnome.pointer.click(*PROBE)
    wait_until(lambda: target["clicks"]() == before + 1, 5, "the click to reach the window")


def test_a_second_start_hands_over_and_the_first_keeps_the_extension(app, gnome_launcher, gnome,
                                                                     target):
    """The second copy ends with 0 (it opened the first copy's settings) and
    never attaches: the first keeps F1-F6."""
    second = gnome_launcher.start(wait=False)
    assert second.wait_exit(timeout=30) == 0, second.stderr()[-2000:]
    assert "already runs in this session" in second.stderr(), second.stderr()[-2000:]
    assert "GNOME Shell extension attached" not in second.stderr()
    gnome.pointer.move(*PROBE)
    gnome.tap("F1")
    gnome.wait_pixel(*FAR, undimmed(target["far"]), "no dim after F1 in the first copy")
    gnome.tap("F1")
    gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim after F1 again")


def test_sigterm_ends_the_run_with_status_0_and_the_shell_lets_go_of_the_keys(app, gnome):
    assert not gnome.accelerator_free("F1"), "F1 is not held while the program runs"
    os.kill(app.proc.pid, signal.SIGTERM)
    assert app.wait_exit(timeout=20) == 0, app.stderr()[-2000:]
    wait_until(lambda: all(gnome.accelerator_free(f"F{n}") for n in range(1, 7)), 5,
               "the extension to let go of F1-F6")
