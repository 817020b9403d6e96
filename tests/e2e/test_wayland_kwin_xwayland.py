"""On Plasma with Xwayland running (headless KWin 5.27 or 6 with Xwayland and the
accessibility bus): the program's windows stay native Wayland ones, and its
X11 input probe on the Xwayland display adds the keys typed into X11
applications to those of the accessibility bus. The pointer still comes from
KWin (Xwayland sees it only over X11 windows), F1-F6 still from KGlobalAccel,
also while an X11 window has the keyboard.
"""

import os
import signal
import time

import pytest

from harness.chips import band_changed, frame_chip_count
from harness.kwin_session import HEIGHT, WIDTH, start_on_kwin
from harness.password_form import PasswordForm
from harness.procs import wait_until
from harness.screen import near
from harness.wayland_target import is_dimmed, start_target

KWIN = {"a11y": True, "xwayland": True}
X11 = {"GDK_BACKEND": "x11"}
LEFT = (300, 360)
RIGHT = (980, 360)
FAR = (WIDTH - 60, HEIGHT - 60)  # beside the forms, which open at the top left
WATCH_S = 1.5
# Distinct keys, fewer than the six chips a row shows: a key counted twice adds one.
ROUNDS = ("asdfg", "hjkle", "qwrty")


@pytest.fixture(scope="module")
def target(kwin):
    """A native Wayland window beneath everything."""
    proc, clicks, (left, right, far) = start_target(kwin, LEFT, RIGHT, FAR)
    yield {"clicks": clicks, "left": left, "right": right, "far": far}
    proc.stop()


@pytest.fixture(scope="module")
def app(kwin_launcher, target):
    program = start_on_kwin(kwin_launcher)
    program.wait_log(r"KWin runs the pointer script")
    time.sleep(3)  # the listener registered with the accessibility registry
    return program


@pytest.fixture(scope="module")
def form(kwin, app):
    """An X11 GTK 3 window on the accessibility bus, as X11 applications of a
    Plasma session are."""
    form = PasswordForm(kwin, "gtk3", extra_env=X11)
    yield form
    form.close()


def wait_chips(screen, before, what):
    wait_until(lambda: band_changed(before, screen.frame()) > 50, 3, what)
    time.sleep(3)  # the chips fade


def test_the_hole_follows_the_pointer_over_the_native_window(app, kwin, target):
    for at, away, colour, dimmed in ((LEFT, RIGHT, "left", "right"),
                                     (RIGHT, LEFT, "right", "left")):
        kwin.pointer.move(*at)
        kwin.wait_pixel(*at, lambda c, want=target[colour]: near(c, want, 6),
                        f"the hole at the pointer ({colour})")
        kwin.wait_pixel(*away, is_dimmed(target[dimmed]), f"the dim away from the pointer ({dimmed})")


def test_keys_typed_into_an_x11_window_off_the_accessibility_bus_show_as_chips(app, kwin):
    """Only the X11 probe on Xwayland sees these keys."""
    silent = PasswordForm(kwin, "gtk3", extra_env=dict(X11, NO_AT_BRIDGE="1"))
    try:
        silent.focus("plain", announced=False)
        time.sleep(0.5)
        before = kwin.frame()
        kwin.type_text("abc")
        wait_chips(kwin, before, "chips for keys typed into the X11 window")
    finally:
        silent.close()


def test_keys_typed_into_an_x11_password_field_make_no_chip(app, kwin, form):
    form.focus("plain")
    time.sleep(0.5)
    before = kwin.frame()
    kwin.type_text("abc")
    wait_chips(kwin, before, "chips for keys typed into the X11 plain field")

    form.focus("password")
    time.sleep(0.5)
    before = kwin.frame()
    kwin.type_text("secret")
    deadline = time.monotonic() + WATCH_S
    while time.monotonic() < deadline:
        assert band_changed(before, kwin.frame()) < 20, "a chip showed for the X11 password field"
        time.sleep(0.1)

    form.focus("plain")
    time.sleep(0.5)
    before = kwin.frame()
    kwin.type_text("ok")
    wait_chips(kwin, before, "chips after the X11 password field")


def test_a_key_seen_by_both_xwayland_and_the_accessibility_bus_makes_one_chip(app, kwin, form):
    """Xwayland shows the key to the probe first, GTK's report on the bus comes
    a little later: sometimes in the next reading, where it must not count again."""
    form.focus("plain")
    time.sleep(0.5)
    for word in ROUNDS:
        kwin.type_text(word)
        time.sleep(0.15)
        seen = []
        deadline = time.monotonic() + 0.8
        while time.monotonic() < deadline:
            seen.append(frame_chip_count(kwin.frame()))
        assert max(seen) == len(word), f"{len(word)} keys typed, chips seen: {seen}"
        wait_until(lambda: frame_chip_count(kwin.frame(), 80) == 0, 4, "the chips to fade")


def toggle_dim(kwin, target):
    kwin.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim")
    kwin.tap("F1")
    kwin.wait_pixel(*FAR, lambda c: near(c, target["far"], 4), "no dim after F1")
    kwin.tap("F1")
    kwin.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim after F1 again")


def test_f1_turns_the_dim_off_and_on_whichever_window_has_the_keyboard(app, kwin, form, target):
    """F1 comes from KGlobalAccel, not from a grab on Xwayland, which would
    see it only while an X11 window has the keyboard."""
    kwin.pointer.move(*LEFT)
    form.focus("plain")
    toggle_dim(kwin, target)
    clicks = target["clicks"]()
    kwin.pointer.click(*RIGHT)  # KWin gives the native window the keyboard
    wait_until(lambda: target["clicks"]() == clicks + 1, 5, "the click on the native window")
    toggle_dim(kwin, target)


def test_sigterm_ends_the_run_with_status_0(app):
    os.kill(app.proc.pid, signal.SIGTERM)
    assert app.wait_exit(timeout=20) == 0, app.stderr()[-2000:]
