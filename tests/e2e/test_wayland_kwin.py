"""On KDE Plasma's compositor (headless KWin 5.27 or 6): the overlay is a
layer-shell surface over a native Wayland window, its hole follows the
pointer that a KWin script of the program reports, F1-F6 come through
KGlobalAccel, clicks reach the window beneath, and F2 with a drag draws an
arrow. At exit the script is unloaded and the keys are given back.
"""

import os
import signal
import time
from pathlib import Path

import gi
import pytest

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from harness.kwin_session import HEIGHT, WIDTH, start_on_kwin  # noqa: E402
from harness.notifications import NotificationService  # noqa: E402
from harness.procs import wait_until  # noqa: E402
from harness.screen import near  # noqa: E402
from harness.wayland_target import (DRAWING_HOLD_S, check_escape_while_f2_is_held_erases,
                                    check_f2_drag_draws_an_arrow_that_stays, is_blue_pulse,
                                    is_dimmed, start_target)  # noqa: E402

PROBE = (WIDTH // 2, HEIGHT // 2)
LEFT = (300, 360)
RIGHT = (980, 360)
FAR = (WIDTH - 60, HEIGHT - 60)


@pytest.fixture(scope="module")
def target(kwin):
    proc, clicks, (probe, left, right, far) = start_target(kwin, PROBE, LEFT, RIGHT, FAR)
    yield {"clicks": clicks, "probe": probe, "left": left, "right": right, "far": far}
    proc.stop()


@pytest.fixture(scope="module")
def notifications(kwin):
    service = NotificationService(kwin.env["DBUS_SESSION_BUS_ADDRESS"]).start()
    yield service
    service.stop()


@pytest.fixture(scope="module")
def app(kwin_launcher, target, notifications):
    return start_on_kwin(kwin_launcher)


def call(kwin, service, path, interface, method, args=None, reply="(b)"):
    bus = Gio.DBusConnection.new_for_address_sync(
        kwin.env["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    try:
        return bus.call_sync(service, path, interface, method, args, GLib.VariantType(reply),
                             Gio.DBusCallFlags.NONE, 5000, None).unpack()
    finally:
        bus.close_sync(None)


def shortcuts_active(kwin):
    return call(kwin, "org.kde.kglobalaccel", "/component/vexa_glowdeck",
                "org.kde.kglobalaccel.Component", "isActive")[0]


def script_name(program):
    """The name KWin knows the program's pointer script by (each run has its own)."""
    return program.wait_log(r"KWin runs the pointer script (vexa-glowdeck-pointer-[0-9a-f]{16})$")[1]


def script_loaded(kwin, program):
    return call(kwin, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded",
                GLib.Variant("(s)", (script_name(program),)))[0]


def guard_of(program):
    """The program's guard: its child named glowdeck-guard."""
    for task in Path(f"/proc/{program.proc.pid}/task").iterdir():
        for child in (task / "children").read_text().split():
            try:
                if Path(f"/proc/{child}/comm").read_text().strip() == "glowdeck-guard":
                    return int(child)
            except FileNotFoundError:
                continue
    raise AssertionError(f"no guard among the children of {program.proc.pid}")


def process_ended(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return True
    return state in ("Z", "X")


def test_the_hole_follows_the_pointer_over_the_native_window(app, kwin, target):
    app.wait_log(r"KWin runs the pointer script")
    assert script_loaded(kwin, app)
    for at, away, colour, dimmed in ((LEFT, RIGHT, "left", "right"),
                                     (RIGHT, LEFT, "right", "left")):
        kwin.pointer.move(*at)
        kwin.wait_pixel(*at, lambda c, want=target[colour]: near(c, want, 6),
                        f"the hole at the pointer ({colour})")
        kwin.wait_pixel(*away, is_dimmed(target[dimmed]), f"the dim away from the pointer ({dimmed})")
    assert is_dimmed(target["far"])(kwin.frame().pixel(*FAR))


def test_the_log_and_the_notification_say_that_clicks_pulse_only_while_drawing(app, notifications):
    app.wait_log(r"Plasma: a KWin script reports the pointer but cannot see the mouse buttons")
    [(_app, _summary, body)] = wait_until(lambda: notifications.received() or None, 20,
                                         "the desktop notification")
    assert "cannot see the mouse buttons" in body and "F2 or F3" in body, body


def test_f1_turns_the_dim_off_and_on(app, kwin, target):
    assert shortcuts_active(kwin)
    kwin.pointer.move(*LEFT)
    kwin.tap("F1")
    kwin.wait_pixel(*FAR, lambda c: near(c, target["far"], 4), "no dim after F1")
    kwin.tap("F1")
    kwin.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim after F1 again")


def test_a_click_over_the_overlay_reaches_the_window_beneath(app, kwin, target):
    kwin.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim")
    before = target["clicks"]()
    kwin.pointer.click(*PROBE)
    wait_until(lambda: target["clicks"]() == before + 1, 5, "the click to reach the window")


def test_f2_held_with_a_drag_draws_an_arrow_and_its_release_ends_it(app, kwin, target):
    check_f2_drag_draws_an_arrow_that_stays(kwin, target["clicks"], PROBE)


def test_escape_while_f2_is_held_erases_the_arrows(app, kwin, target):
    """The overlay takes the keyboard while it draws (layer-shell 3 knows no
    "on demand" keyboard: it asks for it exclusively)."""
    check_escape_while_f2_is_held_erases(kwin)


def test_a_click_pulses_while_the_overlay_takes_the_pointer(app, kwin, target):
    """KWin's script sees no buttons: the overlay's own events give them."""
    pointer = kwin.pointer
    at = (700, 300)
    probe = (at[0] + 15, at[1])  # inside the pulse from birth
    pointer.move(*at)
    time.sleep(0.5)
    pointer.button(0x111, True)  # over the window beneath: no pulse can be known
    try:
        deadline = time.monotonic() + 0.8
        while time.monotonic() < deadline:
            assert not is_blue_pulse(kwin.frame().pixel(*probe)), "a pulse without F2"
    finally:
        pointer.button(0x111, False)
    # KWin tells no program when the overlay has the pointer: a press made
    # before then (a busy machine) goes to the window beneath, so the hand
    # clicks again, every time while F2 is still held.
    holder = kwin.hold("F2", DRAWING_HOLD_S)
    try:
        time.sleep(0.8)  # the overlay takes the pointer
        deadline = time.monotonic() + DRAWING_HOLD_S - 2.0
        pulsed = False
        while not pulsed and time.monotonic() < deadline:
            for dx in (1, 2, 3):
                pointer.move(at[0] + dx, at[1])
                time.sleep(0.05)
            pointer.button(0x111, True)
            try:
                until = time.monotonic() + 1.0
                while not pulsed and time.monotonic() < until:
                    pulsed = is_blue_pulse(kwin.frame().pixel(*probe))
            finally:
                pointer.button(0x111, False)
        assert pulsed, "no right-click pulse while F2 is held"
    finally:
        holder.wait(timeout=10)


def test_f5_hides_and_shows_the_overlay(app, kwin, target):
    kwin.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim")
    kwin.tap("F5")
    kwin.wait_pixel(*FAR, lambda c: near(c, target["far"], 4), "the overlay hidden by F5")
    kwin.tap("F5")
    kwin.wait_pixel(*FAR, is_dimmed(target["far"]), "the overlay shown again by F5")


def test_sigterm_ends_the_run_with_status_0_and_gives_back_the_script_and_keys(app, kwin):
    os.kill(app.proc.pid, signal.SIGTERM)
    assert app.wait_exit(timeout=20) == 0, app.stderr()[-2000:]
    assert not script_loaded(kwin, app), "the pointer script is still loaded"
    # Inactive actions grab no key: F1 reaches applications again.
    assert not shortcuts_active(kwin), "F1-F6 are still grabbed after the program ended"


def script_file(kwin):
    return Path(kwin.env["XDG_RUNTIME_DIR"]) / "vexa-glowdeck" / "kwin-pointer.js"


def test_a_killed_program_lets_go_of_the_keys_and_the_script_within_seconds(kwin_launcher, kwin):
    """SIGKILL leaves the program no time: what it held in KWin is let go for it."""
    program = start_on_kwin(kwin_launcher)
    program.wait_log(r"KWin runs the pointer script")
    assert shortcuts_active(kwin) and script_loaded(kwin, program) and script_file(kwin).is_file()
    os.kill(program.proc.pid, signal.SIGKILL)
    program.wait_exit(timeout=10)
    wait_until(lambda: not shortcuts_active(kwin), 5, "F1-F6 to be let go after SIGKILL")
    wait_until(lambda: not script_loaded(kwin, program), 5, "the pointer script to be unloaded")
    wait_until(lambda: not script_file(kwin).exists(), 5, "the script's file to go")


def test_a_late_guard_of_a_killed_run_leaves_the_next_run_its_script_and_keys(kwin_launcher, kwin,
                                                                            target):
    """The guard of a killed run, held back until the next run has taken the
    pointer and F1-F6, lets go only of what its own run took."""
    old = start_on_kwin(kwin_launcher)
    old_script = script_name(old)
    guard = guard_of(old)
    os.kill(guard, signal.SIGSTOP)
    try:
        os.kill(old.proc.pid, signal.SIGKILL)
        old.wait_exit(timeout=10)
        new = start_on_kwin(kwin_launcher)
        new_script = script_name(new)
        assert new_script != old_script
        new.wait_log(r"unloaded the pointer script an earlier run left loaded \(" + old_script)
        wait_until(lambda: shortcuts_active(kwin) and script_loaded(kwin, new), 10,
                   "the new run's script and keys")
    finally:
        os.kill(guard, signal.SIGCONT)
    wait_until(lambda: process_ended(guard), 10, "the old run's guard to end")
    assert shortcuts_active(kwin), "the old run's guard let go of the new run's F1-F6"
    assert script_loaded(kwin, new), "the old run's guard unloaded the new run's script"
    assert script_file(kwin).is_file(), "the old run's guard removed the new run's script file"
    log = old.stderr()
    assert "guard: left F1-F6 alone: run " in log, log[-2000:]
    assert "guard: let go of F1-F6" not in log, log[-2000:]
    assert "guard: left the script file alone" in log, log[-2000:]
    # The new run still has the pointer and F1.
    kwin.wait_pixel(*FAR, is_dimmed(target["far"]), "the new run's dim")
    for at, colour in ((LEFT, "left"), (RIGHT, "right")):
        kwin.pointer.move(*at)
        kwin.wait_pixel(*at, lambda c, want=target[colour]: near(c, want, 6),
                        f"the hole at the pointer ({colour}) in the new run")
    kwin.tap("F1")
    kwin.wait_pixel(*FAR, lambda c: near(c, target["far"], 4), "no dim after F1 in the new run")
    kwin.tap("F1")
    kwin.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim after F1 again in the new run")
    os.kill(new.proc.pid, signal.SIGTERM)
    assert new.wait_exit(timeout=20) == 0, new.stderr()[-2000:]
    assert not shortcuts_active(kwin) and not script_loaded(kwin, new)


def test_at_exit_only_the_script_this_run_wrote_is_removed(kwin_launcher, kwin):
    """A folder that someone put where the script goes stays; the run says
    that the spotlight cannot follow the pointer."""
    folder = script_file(kwin)
    folder.parent.mkdir(mode=0o700, exist_ok=True)
    folder.mkdir()
    try:
        program = start_on_kwin(kwin_launcher)
        program.wait_log(r"the pointer cannot be read from KWin: cannot write the KWin script")
        os.kill(program.proc.pid, signal.SIGTERM)
        assert program.wait_exit(timeout=20) == 0, program.stderr()[-2000:]
        assert folder.is_dir(), "the folder in the script's place was removed"
    finally:
        if folder.is_dir():
            folder.rmdir()
