"""Keys typed into a password field make no chips; keys typed elsewhere do.

The session runs the accessibility bus with the toolkits' bridges on, as a
desktop with a screen reader does, and a GTK 3 or GTK 4 window with a plain
text field above a password field. The test moves the focus between the fields and
types as soon as the window says the field has it.

Keys stay hidden when the watch cannot trust or cannot get what the bus says:
a focus gain announced by a program other than the one that holds the
keyboard focus, or a bus that has stopped answering.
"""

import os
import re
import signal
import time

import pytest

from Xlib import X

from harness import a11y
from harness.chips import AWAY, ROW_Y, chip_row, wait_row, wait_row_gone
from harness.password_form import PasswordForm
from harness.password_form_app import FORM_TITLE
from harness.procs import wait_until
from harness.program import BACKGROUND_RGB, DIMMED_RGB

XSESSION = {"a11y": True}

# A chip is drawn within about two frames of its key and stays visible for
# more than a second, so watching this long after the last key sees any chip
# that was ever made for it.
WATCH_S = 1.5
FAR = (1500, 600)  # dimmed while the spotlight is on, away from the pointer and the form
STALL_STARTS = r"password fields: the accessibility bus does not answer"
STALL_ENDS = r"password fields: the accessibility bus answers again"


@pytest.fixture(scope="module")
def app(launcher, xsession):
    program = launcher.start()
    xsession.input.move(*AWAY)
    program.wait_overlay_drawing((960, ROW_Y))

    def listening():
        events = a11y.registered_events(xsession.a11y_address)
        return any(event.lower().endswith(":focused") for _, event in events)

    wait_until(listening, 15, "the program to listen for focus changes")
    return program


@pytest.fixture(scope="module", params=["gtk3", "gtk4"])
def form(app, xsession, request):
    form = PasswordForm(xsession, request.param)
    yield form
    form.close()


class ChipWatch:
    """Fails the test as soon as any chip shows on the screen."""

    def __init__(self, screen):
        self.screen = screen

    def check(self, what):
        row = chip_row(self.screen, 80)
        assert row is None, f"a chip showed at x {row} {what}"

    def for_seconds(self, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.check(what)
            time.sleep(0.005)


def leave_for_plain_field(form):
    form.focus("plain")
    # Keys read in the same keyboard cycle as the focus change count as typed
    # into the password field; the sampler looks every 33 ms.
    time.sleep(0.1)


def log_count(program, pattern):
    return sum(1 for line in program.log_lines() if re.search(pattern, line))


def show_chip_in_plain_field(form, xsession, key):
    leave_for_plain_field(form)
    wait_row_gone(xsession.screen)
    xsession.input.tap(key)
    wait_row(xsession.screen)


def test_a_key_in_the_plain_field_shows_and_one_in_the_password_field_does_not(app, form, xsession):
    screen, keys = xsession.screen, xsession.input
    show_chip_in_plain_field(form, xsession, "c")
    wait_row_gone(screen)

    no_chip = ChipWatch(screen)
    form.focus("password")
    keys.tap("s")
    no_chip.for_seconds(WATCH_S, "for a key typed into the password field")

    # Back in the plain field, the next key shows again.
    leave_for_plain_field(form)
    keys.tap("c")
    wait_row(screen)


def test_the_first_key_right_after_the_focus_moved_in_never_shows(app, form, xsession):
    screen, keys = xsession.screen, xsession.input
    no_chip = ChipWatch(screen)
    for trial, key in enumerate("secret"):
        form.focus("plain")
        wait_row_gone(screen)
        no_chip.check(f"before trial {trial + 1}")
        form.focus("password")
        keys.quick_tap(key)  # no pause: the key follows the focus change at once
        no_chip.for_seconds(0.2, f"for the first key of trial {trial + 1}")
    no_chip.for_seconds(WATCH_S, "for the first keys typed into the password field")


def test_a_burst_typed_into_the_password_field_never_shows(app, form, xsession):
    screen, keys = xsession.screen, xsession.input
    show_chip_in_plain_field(form, xsession, "c")
    wait_row_gone(screen)
    no_chip = ChipWatch(screen)
    form.focus("password")
    for key in ["Shift_L", "h", "u", "n", "t", "e", "r", "2"]:
        keys.quick_tap(key)
    keys.tap("Shift_L", "1")
    no_chip.for_seconds(WATCH_S, "for a password typed fast")


def test_the_function_keys_still_work_in_the_password_field(app, form, xsession):
    screen, keys = xsession.screen, xsession.input
    form.focus("password")
    no_chip = ChipWatch(screen)
    keys.tap("F1")  # spotlight off
    screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=6)
    keys.tap("F1")
    screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)
    no_chip.for_seconds(WATCH_S, "for F1 pressed in the password field")


def test_every_key_typed_into_the_plain_field_shows(app, form, xsession):
    """On a healthy bus no ordinary key is held back: six taps make a row of six chips."""
    screen, keys = xsession.screen, xsession.input
    show_chip_in_plain_field(form, xsession, "x")
    left, right = chip_row(screen)
    width = right - left
    wait_row_gone(screen)
    for _ in range(6):
        keys.tap("x", hold=0.05)
        time.sleep(0.05)
    rows = []

    def six_chips():
        rows.append(chip_row(screen))
        return rows[-1] and rows[-1][1] - rows[-1][0] >= 6 * width + 5 * 6 - 6

    wait_until(six_chips, 1.8, lambda: f"a row of six chips ({width} px each), saw {rows[-3:]}")


def give_keyboard_to(xsession, window_id):
    xsession.display.set_input_focus(window_id, X.RevertToPointerRoot, X.CurrentTime)
    xsession.display.sync()


def type_and_see_no_chip(xsession, what):
    no_chip = ChipWatch(xsession.screen)
    for key in "unter":
        xsession.input.tap(key)
    no_chip.for_seconds(WATCH_S, what)


def keys_show_again_from_the_form(xsession, form):
    """The form takes the keyboard focus back and announces it again: a key shows."""
    give_keyboard_to(xsession, xsession.windows.find_one(FORM_TITLE))
    leave_for_plain_field(form)
    wait_row_gone(xsession.screen)
    xsession.input.tap("c")
    wait_row(xsession.screen)


def test_a_focus_gain_announced_by_another_program_is_not_believed(app, form, xsession):
    screen, keys = xsession.screen, xsession.input
    show_chip_in_plain_field(form, xsession, "c")
    wait_row_gone(screen)
    form.focus("password")
    forger = a11y.FocusForger(xsession)
    try:
        # It has no window: the keyboard focus stays in the password field.
        forger.announce()
        type_and_see_no_chip(xsession, f"for keys typed into the password field after a forged "
                                       f"focus (the forger was "
                                       f"{'' if forger.asked_role() else 'not '}asked its role)")
    finally:
        forger.close()
    leave_for_plain_field(form)
    keys.tap("c")
    wait_row(screen)


def test_a_focus_gain_announced_before_its_window_has_the_keyboard_focus_counts_once_it_has(
        app, form, xsession):
    screen, display = xsession.screen, xsession.display
    show_chip_in_plain_field(form, xsession, "c")
    wait_row_gone(screen)
    # The form holds the keyboard focus when the claim comes, so it is not believed yet.
    claimant = a11y.FocusForger(xsession, role="password", window=True)
    try:
        claimant.announce()
        give_keyboard_to(xsession, claimant.window)
        assert display.get_input_focus().focus.id == claimant.window
        type_and_see_no_chip(xsession, "for keys typed into a password field that announced its "
                                       "focus before its window had the keyboard focus")
    finally:
        claimant.close()
    keys_show_again_from_the_form(xsession, form)


def test_a_claim_from_a_program_without_the_keyboard_hides_keys_until_the_keyboard_moves(
        app, form, xsession):
    # As a sandboxed application does: its window holds the keyboard focus,
    # while its bus connection, which claims the focus, is another process's.
    show_chip_in_plain_field(form, xsession, "c")
    wait_row_gone(xsession.screen)
    sandboxed = a11y.FocusForger(xsession, window=True)
    proxy = a11y.FocusForger(xsession, role="password")
    try:
        give_keyboard_to(xsession, sandboxed.window)
        proxy.announce()
        type_and_see_no_chip(xsession, "for keys typed while a program without the keyboard "
                                       "claimed the focus")
        app.wait_log(r"password fields: a program without the keyboard focus announced the focus",
                     timeout=5)
    finally:
        proxy.close()
        sandboxed.close()
    keys_show_again_from_the_form(xsession, form)


def test_keys_stay_hidden_while_the_accessibility_bus_stalls(app, form, xsession):
    screen, keys = xsession.screen, xsession.input
    show_chip_in_plain_field(form, xsession, "c")
    wait_row_gone(screen)
    starts, ends = log_count(app, STALL_STARTS), log_count(app, STALL_ENDS)
    gains = form.announced_gains()
    bus = xsession.a11y_bus_pid()
    os.kill(bus, signal.SIGSTOP)
    try:
        # The toolkit's announcement waits in the stopped daemon's socket.
        form.focus("password", announced=False)
        no_chip = ChipWatch(screen)
        for key in "secret":
            keys.tap(key)
        no_chip.for_seconds(WATCH_S, "for keys typed into the password field while the bus stalls")
        wait_until(lambda: log_count(app, STALL_STARTS) > starts, 5, "the log to tell of the stall")
    finally:
        os.kill(bus, signal.SIGCONT)
    wait_until(lambda: form.announced_gains() > gains, 10, "the bus to pass on the focus change")

    show_chip_in_plain_field(form, xsession, "c")
    wait_until(lambda: log_count(app, STALL_ENDS) > ends, 5, "the log to tell that the bus answers again")
    # One line when the stall began and one when it ended, not one for each key.
    assert log_count(app, STALL_STARTS) == starts + 1, app.log_lines()
    assert log_count(app, STALL_ENDS) == ends + 1, app.log_lines()
