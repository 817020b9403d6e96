"""On GNOME under Wayland with the program's extension installed but turned
off: the log and the one notification say what is missing, what works
meanwhile and how to turn it on; GNOME Shell before 44.2 (43 here) would let
the overlay take every click, so there it stays hidden, while later shells
(48 here) keep its empty input shape and show it; clicks reach the windows
on both. The welcome offers to turn the extension on, asks first, and only
then does; the program attaches to it at once (the overlay shows, F1 and the
pointer come from it over native windows) and falls back when it is turned
off again.
"""

import os
import signal
import time

import pytest

from harness.gnome_session import shell_version
from harness.procs import wait_until
from harness.screen import near
from harness.wayland_target import is_dimmed, start_target

UUID = "glowdeck@vexa.com"
GNOME = {"program_extension": True}
ENABLED, OFF = 1, (2, 6)  # the shell's states: enabled; disabled or never enabled
WELCOME_TITLE = "Welcome to VEXA Glowdeck"
WELCOME_TITLE_BAR = (640, 50)  # the welcome is centred, its title bar below the top bar
NATIVE = (150, 400)  # on the native window, left of the welcome
FAR = (1220, 660)


def loses_input_shapes():
    """Whether this shell forgets an X11 window's empty input shape (mutter
    before 44.2), so the program holds its overlay back without the extension."""
    return shell_version() < (44, 2)


@pytest.fixture(scope="module")
def target(gnome):
    proc, clicks, (native, far) = start_target(gnome, NATIVE, FAR)
    yield {"clicks": clicks, "native": native, "far": far}
    proc.stop()


@pytest.fixture(scope="module")
def app(gnome_launcher, target):
    program = gnome_launcher.start(onboarded=False, wait=False)
    program.wait_log(r"session: GNOME on Wayland, windows on Xwayland")
    program.wait_log(r"keyboard thread up")
    return program


def test_the_log_and_the_notification_say_it_is_off_and_how_to_turn_it_on(app, gnome):
    assert gnome.extension_state(UUID) in OFF
    app.wait_log(r"GNOME: the Glowdeck extension for GNOME Shell \(glowdeck@vexa.com\) is not "
                 r"running, .* It is turned off: turn it on from Glowdeck's welcome or settings")
    [body] = wait_until(lambda: [b for _s, title, b in gnome.notifications()
                                 if title == "VEXA Glowdeck"] or None, 20, "the notification")
    assert "extension for GNOME Shell is not running" in body, body
    assert "only over X11 (Xwayland) windows" in body and "It is turned off" in body, body
    held_back = "the overlay stays hidden until the extension runs" in body
    assert held_back == loses_input_shapes(), body


def test_without_it_clicks_reach_the_windows_the_overlay_hidden_where_it_would_take_them(
        app, gnome, target):
    if loses_input_shapes():
        app.wait_log(r"GNOME Shell before 44.2 lets an overlay take every click")
        time.sleep(1)
        assert near(gnome.frame().pixel(*FAR), target["far"], 6), "the overlay shows"
    else:
        gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the overlay shown without the extension")
        assert "before 44.2" not in app.stderr()
    before = target["clicks"]()
    gnome.pointer.click(*NATIVE)
    wait_until(lambda: target["clicks"]() == before + 1, 5, "the click to reach the window")


def test_the_welcome_turns_it_on_only_when_the_user_says_so(app, gnome):
    gnome.pointer.click(*WELCOME_TITLE_BAR)  # the click before gave the native window the focus
    wait_until(lambda: gnome.focus_window() == WELCOME_TITLE, 20, "the welcome with the focus")
    time.sleep(1)  # the page has asked for the extension's state
    # The link to the system settings, then the extension's button.
    gnome.tap("Tab")
    gnome.tap("Tab")
    gnome.tap("Return")  # the question
    time.sleep(1)
    assert gnome.extension_state(UUID) in OFF, "turned on before the user answered"
    gnome.tap("Escape")  # "Cancel"
    time.sleep(1)
    assert gnome.extension_state(UUID) in OFF, "turned on although the user said no"
    assert "GNOME Shell extension attached" not in app.stderr()
    gnome.tap("Return")  # the button still has the focus: the question again
    time.sleep(1)
    gnome.tap("Return")  # "OK"
    wait_until(lambda: gnome.extension_state(UUID) == ENABLED, 10, "the extension turned on")
    app.wait_log(r"GNOME Shell extension attached")


def test_once_attached_the_pointer_and_f1_come_from_it_over_native_windows(app, gnome, target):
    # The native window takes the keyboard: X11 grabs would see no key now.
    gnome.pointer.click(*NATIVE)
    wait_until(lambda: gnome.focus_window() == "wayland target", 10, "the native window's focus")
    gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim")
    gnome.wait_pixel(*NATIVE, lambda c: near(c, target["native"], 6), "the hole at the pointer")
    gnome.tap("F1")
    gnome.wait_pixel(*FAR, lambda c: near(c, target["far"], 6), "no dim after F1")
    gnome.tap("F1")
    gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim after F1 again")


def test_turned_off_again_the_program_says_so_and_clicks_pass(app, gnome, target):
    gnome.set_extension_enabled(UUID, False)
    app.wait_log(r"the Glowdeck GNOME Shell extension was turned off: F1-F6 and the pointer are "
                 r"seen over X11 windows only")
    if loses_input_shapes():
        # Hidden again: a new window of it would take every click on this shell.
        gnome.wait_pixel(*FAR, lambda c: near(c, target["far"], 6), "the overlay hidden")
    else:
        time.sleep(1)
        assert is_dimmed(target["far"])(gnome.frame().pixel(*FAR)), "the overlay went away"
    before = target["clicks"]()
    gnome.pointer.click(*NATIVE)
    wait_until(lambda: target["clicks"]() == before + 1, 5, "the click to reach the window")
    assert app.running()


def test_sigterm_ends_the_run_with_status_0(app):
    os.kill(app.proc.pid, signal.SIGTERM)
    assert app.wait_exit(timeout=20) == 0, app.stderr()[-2000:]
