"""The input reader switched on, on sway: its records become chips where the
accessibility bus alone gave keys before, a password field hides them, the
bus's keystroke listener stays unregistered, a refused start or a broken
stream is one line in the log and the program goes on as without it, and the
reader ends with the program. On KWin, whose script sees no buttons, its
clicks make pulses where the pointer is. Its keys are labelled in the layout
the desktop has active: KWin's keyboard layout service, GNOME's input sources
(told by the program's extension). Switched off, the notice of what the
desktop lacks offers it; chosen there, it starts at once and stays on.

These machines have no input devices: a stand-in (harness/recorded_reader.py),
named by GLOWDECK_INPUT_READER, writes the records the test feeds it.
"""

import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from harness.chips import (AWAY, FAINTEST_CHIP_BLUE, LAST_OF_A_FADE_S, band_changed,
                           frame_chip_extent, settled_frame)
from harness.fake_logind import SESSION_ID, FakeLogind, start_system_bus
from harness.notifications import NotificationService
from harness.password_form import PasswordForm
from harness.procs import wait_until
from harness.secret_prompts import wayland_terminal_at_prompt
from harness.wayland_target import is_blue_pulse, start_target

SWAY = {"a11y": True}
KWIN = {"layouts": "us,fr"}
GNOME = {"enabled": ["glowdeck@vexa.com"], "program_extension": True}
STAND_IN = Path(__file__).parent / "harness" / "recorded_reader.py"
KEY_A, KEY_B, KEY_SEMICOLON, KEY_LEFTMETA = 30, 48, 39, 125
WATCH_S = 1.5


@pytest.fixture(scope="module")
def form(sway):
    form = PasswordForm(sway, "gtk3")
    yield form
    form.close()


class StandIn:
    """What the stand-in is fed and what it heard on its stdin."""

    def __init__(self, folder):
        self.feed = folder / "reader-feed"
        self.heard = folder / "reader-heard"
        os.mkfifo(self.feed)
        self._writer = os.open(self.feed, os.O_RDWR)

    def env(self, **extra):
        return {"GLOWDECK_INPUT_READER": str(STAND_IN), "READER_STAND_IN_FEED": str(self.feed),
                "READER_STAND_IN_HEARD": str(self.heard), **extra}

    def send(self, *lines):
        os.write(self._writer, "".join(f"{line}\n" for line in lines).encode())

    def tap(self, code):
        self.send(f"key {code} 1", f"key {code} 0")

    def heard_lines(self):
        return self.heard.read_text().splitlines() if self.heard.exists() else []

    def close(self):
        os.close(self._writer)


@pytest.fixture
def stand_in(tmp_path):
    stand_in = StandIn(tmp_path)
    yield stand_in
    stand_in.close()


def start_switched_on(launcher, stand_in, **extra):
    home = launcher.new_home()
    (home / ".config" / "com.vexa.glowdeck" / "input-reader").write_bytes(b"")
    return start_native(launcher, home, stand_in.env(**extra))


def start_native(launcher, home, env):
    """The program as a native Wayland client (sway, KWin), its page loaded."""
    program = launcher.start(home=home, wait=False, extra_env=env)
    program.wait_log(r"session: Wayland with layer-shell, windows on Wayland")
    program.wait_log(r"keyboard thread up")
    time.sleep(3)  # the overlay page has loaded
    return program


def reader_pid(program):
    return int(program.wait_log(r"input reader: started \S+ \(pid (\d+)\)").group(1))


def wait_chips(screen, act, what):
    before = settled_frame(screen)
    act()
    wait_until(lambda: band_changed(before, screen.frame()) > 50, 3, what)


def assert_no_chip(screen, act, what):
    before = settled_frame(screen)
    act()
    deadline = time.monotonic() + WATCH_S
    while time.monotonic() < deadline:
        assert band_changed(before, screen.frame()) < 20, f"a chip showed {what}"
        time.sleep(0.1)


def lines_with(program, text):
    return [line for line in program.log_lines() if text in line]


def test_records_become_chips_and_a_password_field_hides_them(sway, sway_launcher, form,
                                                                stand_in):
    program = start_switched_on(sway_launcher, stand_in)
    try:
        form.focus("plain")
        wait_chips(sway, lambda: stand_in.tap(KEY_A), "chips for the reader's keys")
        # The bus's listener is not registered: keys it alone would bring
        # (typed by a virtual keyboard the reader does not see) make none.
        assert_no_chip(sway, lambda: sway.type_text("abc"), "for a key the reader did not send")
        form.focus("password")
        time.sleep(0.5)
        assert_no_chip(sway, lambda: stand_in.tap(KEY_B), "for the password field")
        form.focus("plain")
        time.sleep(0.5)
        wait_chips(sway, lambda: stand_in.tap(KEY_B), "chips after the password field")
        assert lines_with(program, "logind cannot say when the screen is locked"), program.stderr()
        # This sway's one keyboard is wtype's, whose keymap names no positions:
        # the chips above came with the labels of a US keyboard.
        assert lines_with(program, "keyboard layout: a keymap without key positions came"), \
            program.stderr()
    finally:
        program.stop()


@pytest.fixture
def logind(sway, tmp_path):
    bus, address = start_system_bus(tmp_path, sway.env)
    service = FakeLogind(address).start()
    yield service, address
    service.stop()
    bus.stop()


def test_a_locked_screen_pauses_the_reader_and_its_keys_never_show(sway, sway_launcher, form,
                                                                    stand_in, logind):
    service, address = logind
    program = start_switched_on(sway_launcher, stand_in, DBUS_SYSTEM_BUS_ADDRESS=address,
                                XDG_SESSION_ID=SESSION_ID)
    try:
        wait_until(lambda: service.asked, 10, "the program to ask logind for its session")
        assert service.asked[0] == ("GetSession", SESSION_ID)
        form.focus("plain")
        wait_chips(sway, lambda: stand_in.tap(KEY_A), "chips while unlocked")
        service.set_locked(True)
        wait_until(lambda: stand_in.heard_lines() == ["p"], 5, "the reader told to pause")
        # What a reader sends after all (a record on its way as the lock came)
        # is dropped.
        assert_no_chip(sway, lambda: stand_in.tap(KEY_B), "while the screen is locked")
        service.set_locked(False)
        wait_until(lambda: stand_in.heard_lines() == ["p", "r"], 5, "the reader told to resume")
        wait_chips(sway, lambda: stand_in.tap(KEY_B), "chips once unlocked")
        assert not lines_with(program, "logind cannot say"), program.stderr()
    finally:
        program.stop()


def test_keys_while_a_terminal_is_at_a_password_prompt_make_no_chip(sway, sway_launcher, form,
                                                                    stand_in):
    program = start_switched_on(sway_launcher, stand_in)
    try:
        terminal = wayland_terminal_at_prompt(sway, "sakura-reader.log")
        try:
            time.sleep(1)  # the new window gets the keyboard
            assert_no_chip(sway, lambda: stand_in.tap(KEY_A), "for the terminal prompt")
            assert lines_with(program,
                              "secret prompts: a terminal of sakura is at a password prompt")
        finally:
            terminal.stop()
    finally:
        program.stop()


def test_the_reader_ends_when_the_program_does(sway, sway_launcher, stand_in):
    program = start_switched_on(sway_launcher, stand_in)
    pid = reader_pid(program)
    os.kill(program.proc.pid, signal.SIGTERM)  # the program alone, not its group
    assert program.proc.wait(20) == 0, program.stderr()
    wait_until(lambda: "closed" in stand_in.heard_lines(), 10, "the reader to see its stdin end")
    wait_until(lambda: not Path(f"/proc/{pid}").exists(), 10, "the reader to end")
    assert not lines_with(program, "input reader gone"), program.stderr()


@pytest.mark.parametrize("status, cause", [
    ("127", "exit status 127: refused by pkexec: not authorized, or no polkit agent runs"),
    ("126", "exit status 126: refused: the administrator's password was not given"),
    ("1", "exit status 1: it failed at run time"),
])
def test_a_refused_start_is_one_line_and_the_keys_come_as_without_it(sway, sway_launcher, form,
                                                                       stand_in, status, cause):
    program = start_switched_on(sway_launcher, stand_in, READER_STAND_IN_EXIT=status)
    try:
        program.wait_log(re.escape(f"input reader gone ({cause}"))
        form.focus("plain")
        # As without the reader: the accessibility bus's keys.
        wait_chips(sway, lambda: sway.type_text("abc"), "chips from the accessibility bus")
        assert program.running()
        gone = lines_with(program, "input reader gone")
        assert len(gone) == 1 and gone[0].endswith("keys and clicks show as without it"), gone
    finally:
        program.stop()


def test_without_the_stand_in_it_goes_through_pkexec_and_a_failure_is_one_line(sway, sway_launcher,
                                                                              form):
    """No polkit agent runs here, and the reader may not be installed: either
    way the real route ends in one line, and the bus's keys show."""
    home = sway_launcher.new_home()
    (home / ".config" / "com.vexa.glowdeck" / "input-reader").write_bytes(b"")
    program = start_native(sway_launcher, home, {})
    try:
        failure = r"input reader (not started: .*|gone \(exit status 127: refused by pkexec.*)"
        program.wait_log(failure)
        form.focus("plain")
        wait_chips(sway, lambda: sway.type_text("abc"), "chips from the accessibility bus")
        assert len([line for line in program.log_lines() if re.search(failure, line)]) == 1
        assert program.running()
    finally:
        program.stop()


def test_a_broken_stream_is_one_line_and_the_reader_is_stopped(sway, sway_launcher, form,
                                                               stand_in):
    program = start_switched_on(sway_launcher, stand_in)
    try:
        pid = reader_pid(program)
        form.focus("plain")
        wait_chips(sway, lambda: stand_in.tap(KEY_A), "chips for the reader's keys")
        stand_in.send("garbage", f"key {KEY_B} 1")
        program.wait_log(re.escape("input reader: its records cannot be trusted (input record at "
                                   "byte 32: unknown kind 0x03)"))
        wait_until(lambda: not Path(f"/proc/{pid}").exists(), 10, "the reader to be stopped")
        wait_chips(sway, lambda: sway.type_text("abc"), "chips from the accessibility bus")
        assert program.running()
        assert len(lines_with(program, "cannot be trusted")) == 1, program.stderr()
        assert not lines_with(program, "input reader gone"), program.stderr()
    finally:
        program.stop()


def test_the_notice_offers_the_reader_and_the_choice_starts_it_and_stays(sway, sway_launcher,
                                                                          form, stand_in):
    service = NotificationService(sway.env["DBUS_SESSION_BUS_ADDRESS"]).start()
    home = sway_launcher.new_home()
    switch = home / ".config" / "com.vexa.glowdeck" / "input-reader"
    program = start_native(sway_launcher, home, stand_in.env())
    try:
        wait_until(lambda: service.received(), 15, "the notice of what sway lacks")
        (_, _, body), = service.received()
        assert "The input reader can show the keys of every application" in body, body
        assert service.actions(1) == [("chosen", "Switch the input reader on")]
        assert not lines_with(program, "input reader") and not switch.exists()
        service.invoke(1, "chosen")
        program.wait_log(re.escape("input reader switched on from the notification"))
        reader_pid(program)
        assert switch.is_file()
        form.focus("plain")
        wait_chips(sway, lambda: stand_in.tap(KEY_A), "chips for the reader's keys")
        assert_no_chip(sway, lambda: sway.type_text("abc"), "for a key the reader did not send")
        program.stop()
        # The choice stays: the next run starts the reader, and offers nothing.
        program = start_native(sway_launcher, home, stand_in.env())
        reader_pid(program)
        wait_until(lambda: len(service.received()) == 2, 15, "the next run's notice")
        assert service.actions(2) == []
        assert "input reader" not in service.received()[1][2]
    finally:
        program.stop()
        service.stop()


def test_switched_off_nothing_starts(sway, sway_launcher, stand_in):
    program = start_native(sway_launcher, sway_launcher.new_home(), stand_in.env())
    try:
        time.sleep(1)
        assert not lines_with(program, "input reader"), program.stderr()
        assert stand_in.heard_lines() == []
    finally:
        program.stop()


def test_on_kwin_the_readers_clicks_pulse_where_the_pointer_is(kwin, kwin_launcher, stand_in):
    width, height = kwin.frame().width, kwin.frame().height
    proc, _, _ = start_target(kwin, (width // 2, height // 2))
    program = start_switched_on(kwin_launcher, stand_in)
    try:
        program.wait_log(re.escape("Plasma: a KWin script reports the pointer, the input reader "
                                   "the clicks"))
        at = (700, 300)
        probe = (at[0] + 15, at[1])  # inside the pulse from birth
        kwin.pointer.move(*at)
        time.sleep(0.5)
        assert not is_blue_pulse(kwin.frame().pixel(*probe)), "a pulse before the click"
        stand_in.send("button 0x111 1", "button 0x111 0")
        wait_until(lambda: is_blue_pulse(kwin.frame().pixel(*probe)), 2,
                   "a right-click pulse at the pointer")
    finally:
        program.stop()
        proc.stop()


def chip_width(screen, act):
    """The width of the chip that `act` makes, alone in the row."""
    wait_until(lambda: frame_chip_extent(screen.frame(), FAINTEST_CHIP_BLUE) is None, 4,
               "the chip row to fade away")
    time.sleep(LAST_OF_A_FADE_S)
    act()
    wait_until(lambda: frame_chip_extent(screen.frame()), 3, "a chip")
    time.sleep(0.3)  # grown to its full size
    left, right = wait_until(lambda: frame_chip_extent(screen.frame()), 3, "the chip grown")
    return right - left


def test_on_kwin_the_readers_keys_take_the_labels_of_the_active_layout(kwin, kwin_launcher,
                                                                        stand_in):
    program = start_switched_on(kwin_launcher, stand_in)
    switch = ["gdbus", "call", "--session", "--dest", "org.kde.keyboard", "--object-path",
              "/Layouts", "--method", "org.kde.KeyboardLayouts.setLayout"]
    try:
        kwin.pointer.move(*AWAY)
        # The key beside L: "Semicolon" in the US layout, "M" in the French one.
        us = chip_width(kwin, lambda: stand_in.tap(KEY_SEMICOLON))
        program.wait_log(re.escape("keyboard layout: keys labelled by English (US) (layout 1 of "
                                   "2)"))
        subprocess.run(switch + ["1"], env=kwin.env, check=True, capture_output=True, timeout=10)
        french = chip_width(kwin, lambda: stand_in.tap(KEY_SEMICOLON))
        assert french < us * 0.6, (us, french)
        assert lines_with(program, "keyboard layout: keys labelled by French (layout 2 of 2)"), \
            program.stderr()
        subprocess.run(switch + ["0"], env=kwin.env, check=True, capture_output=True, timeout=10)
        assert chip_width(kwin, lambda: stand_in.tap(KEY_SEMICOLON)) > us * 0.9
    finally:
        program.stop()


def test_on_gnome_the_readers_keys_follow_the_input_sources(gnome, gnome_launcher, stand_in):
    home = gnome_launcher.new_home()
    (home / ".config" / "com.vexa.glowdeck" / "input-reader").write_bytes(b"")
    program = gnome_launcher.start(home=home, wait=False, extra_env=stand_in.env())
    sources = ["gsettings", "set", "org.gnome.desktop.input-sources", "sources"]
    try:
        program.wait_log(r"session: GNOME on Wayland, windows on Xwayland")
        program.wait_log(r"keyboard thread up")
        time.sleep(3)  # the overlay page has loaded
        gnome.input.move(*AWAY)
        us = chip_width(gnome, lambda: stand_in.tap(KEY_SEMICOLON))
        # A new list of sources is a new keymap, its first layout active.
        subprocess.run(sources + ["[('xkb', 'fr'), ('xkb', 'us')]"], env=gnome.env, check=True,
                       capture_output=True, timeout=30)
        time.sleep(1)
        french = chip_width(gnome, lambda: stand_in.tap(KEY_SEMICOLON))
        assert french < us * 0.6, (us, french, program.stderr()[-2000:])
        # The next source, as Super+Space switches to it: the keymap's second group.
        gnome.input.key(KEY_LEFTMETA, True)
        gnome.input.tap("space")
        gnome.input.key(KEY_LEFTMETA, False)
        assert wait_until(lambda: chip_width(gnome, lambda: stand_in.tap(KEY_SEMICOLON)) > us * 0.9,
                          15, "the US label after Super+Space")
        # GNOME adds a layout of the locale's to the keymap: two of three.
        assert re.search(r"keyboard layout: keys labelled by English \(US\) \(layout 2 of \d\)",
                         program.stderr()), program.stderr()
    finally:
        program.stop()
        subprocess.run(sources + ["[]"], env=gnome.env, capture_output=True, timeout=30)
