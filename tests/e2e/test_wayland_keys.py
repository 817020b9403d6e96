"""Keys typed into a native Wayland GTK 3 window on sway and on KWin: they
reach the program only through the accessibility bus (no program sees
another's keys on Wayland), show as chips from a plain field, and never from a
password field.
"""

import time

import pytest

from harness.kwin_session import start_on_kwin
from harness.password_form import PasswordForm
from harness.procs import wait_until
from harness.sway_session import HEIGHT, WIDTH, start_on_sway

# The chip row sits 160 px above the bottom, centred; a band around it.
BAND = (WIDTH // 2 - 300, HEIGHT - 190, 600, 60)
WATCH_S = 1.5


def band_changed(before, after, threshold=40):
    """How many pixels of the chip band differ clearly between two frames."""
    x0, y0, w, h = BAND
    changed = 0
    for y in range(y0, y0 + h, 2):
        for x in range(x0, x0 + w, 2):
            a, b = before.pixel(x, y), after.pixel(x, y)
            if sum(abs(p - q) for p, q in zip(a, b)) > threshold:
                changed += 1
    return changed


SWAY = {"a11y": True}
KWIN = {"a11y": True}
STARTS = {"sway": start_on_sway, "kwin": start_on_kwin}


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
    before = screen.frame()
    screen.type_text("secret")
    deadline = time.monotonic() + WATCH_S
    while time.monotonic() < deadline:
        assert band_changed(before, screen.frame()) < 20, "a chip showed for the password field"
        time.sleep(0.1)
    # Back in the plain field the keys show again.
    form.focus("plain")
    time.sleep(0.5)
    before = screen.frame()
    screen.type_text("ok")
    wait_until(lambda: band_changed(before, screen.frame()) > 50, 3, "chips after the password field")
