"""The headless GNOME test desktop itself (harness/gnome_session.py), without
the program: native Wayland and Xwayland windows show in its screenshots and
take its clicks and typed keys, its pointer lands where sent, extensions are
installed and enabled as asked, and a stopped desktop leaves nothing behind.
The program's tests on GNOME stand on these."""

import json
import os
import sys
from pathlib import Path

import gi
import pytest

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from harness.gnome_session import (BACKGROUND, HEIGHT, PANEL_HEIGHT, WIDTH, GnomeSession,  # noqa: E402
                                   extension_form, shell_version)
from harness.procs import Proc, wait_until  # noqa: E402
from harness.screen import hex_rgb, near  # noqa: E402

TYPING_APP = Path(__file__).parent / "harness" / "typing_app.py"
EXTENSION_ENABLED = 1  # the shell's ExtensionState


@pytest.fixture(params=["wayland", "x11"])
def typing_window(gnome, request):
    """A GTK 3 text field window, native Wayland or through Xwayland."""
    out = gnome.workdir / f"typing-{request.param}.out"
    proc = Proc("typing", [sys.executable, str(TYPING_APP)],
                dict(gnome.env, GDK_BACKEND=request.param), stdout=open(out, "wb"),
                stderr=open(f"{out}.err", "wb"))
    wait_until(lambda: "ready" in out.read_text(), 30, f"the {request.param} window")
    yield request.param, lambda: out.read_text().splitlines()
    proc.stop()


def test_a_window_shows_and_takes_clicks_and_typed_keys(gnome, typing_window, request):
    backend, lines = typing_window
    if backend == "x11" and shell_version() >= (48, 0):
        # Seen on 48.7 only: a window framed by mutter-x11-frames, maximized
        # by the test extension, is mostly left unmaximized or not drawn.
        request.applymarker(pytest.mark.xfail(
            reason="headless mutter 48 does not reliably maximize a framed X11 window",
            strict=False))
    at = (WIDTH // 2, HEIGHT // 2)
    # Maximized below the top bar: the field's light face covers the blue
    # background, out to the corner (an unmaximized window's light title bar
    # may lie at the centre).
    for point in (at, (40, HEIGHT - 40)):
        gnome.wait_pixel(*point, lambda c: min(c) > 200, f"the {backend} window maximized")
    gnome.pointer.click(*at)
    [click] = wait_until(lambda: [line for line in lines() if line.startswith("clicked")], 5,
                         f"the click on the {backend} window")
    # Xwayland gives root coordinates; Wayland only the window's (it sits below the bar).
    origin_y = 0 if backend == "x11" else PANEL_HEIGHT
    assert click.split()[1:] == [str(at[0]), str(at[1] - origin_y), "1"], click
    text = "Glow, deck! 42"
    gnome.type_text(text)
    wait_until(lambda: f"text {text}" in lines(), 5, lambda: f"{text!r} typed, got {lines()[-3:]}")


@pytest.mark.parametrize("point", [(0, 0), (WIDTH - 1, HEIGHT - 1), (WIDTH // 2, 1),
                                   (300.6, 500.2), (1, HEIGHT - 1)])
def test_the_pointer_lands_where_sent(gnome, point):
    gnome.pointer.move(*point)
    x, y, _mask = gnome.pointer.position()
    assert abs(x - point[0]) <= 1 and abs(y - point[1]) <= 1, (point, (x, y))


def test_the_desktop_starts_with_its_settings_and_without_the_overview(gnome):
    """The background colour is set before the shell starts, as the rest of
    its settings (no animations, no hot corner, no banners)."""
    frame = gnome.frame()
    assert (frame.width, frame.height) == (WIDTH, HEIGHT)
    for point in ((40, HEIGHT - 40), (WIDTH // 2, HEIGHT // 2), (WIDTH - 40, PANEL_HEIGHT + 5)):
        assert near(frame.pixel(*point), hex_rgb(BACKGROUND), 2), point


def test_notifications_reach_the_shell_and_are_listed(gnome):
    """The shell's notification server is activated on the session's bus."""
    bus = Gio.DBusConnection.new_for_address_sync(
        gnome.env["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    try:
        bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.freedesktop.Notifications", "Notify",
                      GLib.Variant("(susssasa{sv}i)", ("Desktop check", 0, "", "Summary", "Body",
                                                       [], {}, -1)),
                      GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 10000, None)
    finally:
        bus.close_sync(None)
    wait_until(lambda: ("Desktop check", "Summary", "Body") in gnome.notifications(), 5,
               lambda: f"the notification among {gnome.notifications()}")


def _alive(pid):
    """Running, not a zombie (the machine's init may reap orphans late)."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] not in "ZX"
    except (FileNotFoundError, ProcessLookupError):
        return False


# An extension that does nothing, in each form a shell takes.
DO_NOTHING = {
    "legacy": "function init() { return {enable() {}, disable() {}}; }\n",
    "module": "export default class { enable() {} disable() {} }\n",
}


def _extension(root, uuid):
    folder = root / uuid
    folder.mkdir()
    (folder / "metadata.json").write_text(json.dumps(
        {"uuid": uuid, "name": uuid, "description": "test",
         "shell-version": [str(shell_version()[0])]}))
    (folder / "extension.js").write_text(DO_NOTHING[extension_form()])
    return folder


def test_extensions_are_installed_and_enabled_as_asked_and_stop_leaves_nothing(tmp_path):
    on, off = "on@e2e.glowdeck.vexa.com", "off@e2e.glowdeck.vexa.com"
    session = GnomeSession(extensions=[_extension(tmp_path, on), _extension(tmp_path, off)],
                           enabled=[on])
    try:
        session.start()
        installed = Path(session.env["XDG_DATA_HOME"]) / "gnome-shell" / "extensions"
        assert (installed / on / "metadata.json").is_file() and (installed / off).is_dir()
        assert session.extension_state(on) == EXTENSION_ENABLED
        assert session.extension_state(off) not in (None, EXTENSION_ENABLED)
        session.set_extension_enabled(off, True)
        wait_until(lambda: session.extension_state(off) == EXTENSION_ENABLED, 5, "the enabling")
        processes, x_number = session.processes(), session.x_display.number
        assert len(processes) >= 5  # holder, two buses, shell, Xwayland
    finally:
        session.stop()
    assert not session.workdir.exists()
    assert not [pid for pid in processes if _alive(pid)], processes
    assert not os.path.exists(f"/tmp/.X11-unix/X{x_number}")
    assert not os.path.exists(f"/tmp/.X{x_number}-lock")


@pytest.mark.parametrize("metadata", [None, "{}", '{"uuid": "../escape"}', "not json"])
def test_an_extension_without_a_usable_uuid_is_refused_before_the_desktop_starts(tmp_path,
                                                                                  metadata):
    folder = tmp_path / "extension"
    folder.mkdir()
    if metadata is not None:
        (folder / "metadata.json").write_text(metadata)
    session = GnomeSession(extensions=[folder])
    with pytest.raises(ValueError, match="extension|uuid"):
        session.start()
    assert session.processes() == [] and not session.workdir.exists()
