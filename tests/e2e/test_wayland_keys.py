"""Keys typed into a native Wayland GTK 3 window on sway, KWin and GNOME: they
reach the program only through the accessibility bus (no program sees
another's keys on Wayland), show as chips from a plain field, and never from a
password field.
"""

import time

import pytest

from harness.chips import band_changed, settled_frame
from harness.gnome_session import start_on_gnome
from harness.kwin_session import start_on_kwin
from harness.password_form import PasswordForm
from harness.procs import wait_until
from harness.secret_prompts import wayland_terminal_at_prompt
from harness.sway_session import start_on_sway

WATCH_S = 1.5

SWAY = {"a11y": True}
KWIN = {"a11y": True}
# GNOME with the program's own shell extension, which names the focused program.
GNOME = {"a11y": True, "enabled": ["glowdeck@vexa.com"], "program_extension": True}
STARTS = {"sway": start_on_sway, "kwin": start_on_kwin, "gnome": start_on_gnome}


@pytest.fixture(scope="module", params=sorted(STARTS))
def desktop(request):
    """Each desktop in turn: (name, session)."""
    return request.param, request.getfixturevalue(request.param)


@pytest.fixture(scope="module")
def form(desktop):
    form = PasswordForm(desktop[1], "gtk3")
    yield form
    form.close()


@pytest.fixture(scope="module")
def app(request, desktop, form):
    name, _ = desktop
    program = STARTS[name](request.getfixturevalue(f"{name}_launcher"))
    time.sleep(3)  # the listener registered with the accessibility registry
    return program


def assert_typing_shows_no_chip(screen, text, what):
    before = settled_frame(screen)
    screen.type_text(text)
    deadline = time.monotonic() + WATCH_S
    while time.monotonic() < deadline:
        assert band_changed(before, screen.frame()) < 20, f"a chip showed {what}"
        time.sleep(0.1)


def test_keys_typed_into_a_plain_field_show_as_chips(app, desktop, form):
    screen = desktop[1]
    form.focus("plain")
    time.sleep(0.5)
    before = screen.frame()
    screen.type_text("abc")
    wait_until(lambda: band_changed(before, screen.frame()) > 50, 3, "chips for the typed keys")
    time.sleep(3)  # the chips fade


def test_keys_typed_into_a_password_field_make_no_chip(app, desktop, form):
    screen = desktop[1]
    form.focus("password")
    time.sleep(0.5)
    assert_typing_shows_no_chip(screen, "secret", "for the password field")
    # Back in the plain field the keys show again.
    form.focus("plain")
    time.sleep(0.5)
    before = screen.frame()
    screen.type_text("ok")
    wait_until(lambda: band_changed(before, screen.frame()) > 50, 3, "chips after the password field")


def test_keys_typed_at_a_terminals_password_prompt_make_no_chip(app, desktop, form):
    """A GTK 3 terminal (VTE) passes its keys to the accessibility bus like
    any GTK 3 window; at a password prompt they make no chip."""
    name, screen = desktop
    terminal = wayland_terminal_at_prompt(screen, "sakura.log")
    try:
        time.sleep(1)  # the new window gets the keyboard
        assert_typing_shows_no_chip(screen, "secret", "for the terminal prompt")
        # The prompt took the keys: it returns at the line's end, and the
        # terminal closes with it.
        screen.tap("Return")
        wait_until(lambda: not terminal.running(), 10, "the prompt to take the typed line")
    finally:
        terminal.stop()
    assert any("secret prompts: a terminal of sakura is at a password prompt" in line
               for line in app.log_lines()), app.stderr()
