"""The tray icon as a StatusNotifierItem, seen and driven by a panel's host.

The watcher is up before the program starts and there is no XEmbed tray, so
the indicator library takes its StatusNotifierItem path. The menu is walked
and clicked over com.canonical.dbusmenu, as a panel does.
"""

import os
import struct
import time
from pathlib import Path

import pytest

from harness.program import BACKGROUND_RGB, DIMMED_RGB
from harness.procs import wait_until
from harness.screen import hex_rgb
from harness.sni_host import SniHost

XSESSION = {"tray": False}
FAR = (200, 900)
PINK = hex_rgb("#ff3da7")

ABOUT = "VEXA Glowdeck 1.0.0"
TOGGLE = "Hi\u1ec7n / \u1ea8n overlay (F5)"
SPOTLIGHT = "B\u1eadt / t\u1eaft spotlight (F1)"
CLEAR = "Xo\u00e1 h\u00ecnh v\u1ebd + m\u0169i t\u00ean (F4)"
SETTINGS = "Settings\u2026 (F6)"
QUIT = "Quit"


@pytest.fixture(scope="module")
def sni(xsession):
    assert not xsession.windows.selection_owner("_NET_SYSTEM_TRAY_S0"), "an XEmbed tray is running"
    host = SniHost(xsession.env["DBUS_SESSION_BUS_ADDRESS"]).start()
    yield host
    host.stop()


@pytest.fixture(scope="module")
def app(sni, launcher, xsession):
    program = launcher.start()
    xsession.input.move(960, 540)
    return program.wait_overlay_drawing(FAR)


@pytest.fixture(scope="module")
def item(app, sni):
    return sni.wait_item()


def choose(item, label):
    entries = [e for e in item.layout() if e["label"] == label]
    assert len(entries) == 1, (label, entries)
    item.click(entries[0]["id"])


def png_size(path):
    data = Path(path).read_bytes()[:24]
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", f"{path} is not a PNG"
    return struct.unpack(">II", data[16:24])


def test_item_registers_with_its_id_and_icon_and_no_tooltip(app, item, sni, binary):
    assert sni.registered() == [(item.bus_name, item.path)]
    assert ("registered", item.bus_name + item.path) in sni.events
    props = item.properties()
    assert props["Id"] == "main-tray"
    assert props["Category"] == "ApplicationStatus"
    assert props["Status"] == "Active"
    # The program sets no title; the library falls back to the program's name.
    assert props.get("Title", "") in ("", Path(binary).name), props.get("Title")
    tooltip = props.get("ToolTip")
    assert tooltip is None or (tooltip[2] == "" and tooltip[3] == ""), tooltip
    assert props["Menu"], props

    if props.get("IconPixmap"):
        assert any((w, h) == (32, 32) for w, h, _ in props["IconPixmap"]), props["IconPixmap"]
    else:
        name, theme = props["IconName"], props.get("IconThemePath", "")
        assert name and theme, props
        assert os.path.isabs(theme), theme
        files = [p for p in Path(theme).glob(f"{name}.*") if p.suffix in (".png", ".svg")]
        assert len(files) == 1, (theme, name, list(Path(theme).iterdir()))
        assert png_size(files[0]) == (32, 32)


def test_menu_has_the_eight_entries_in_order(item):
    entries = item.layout()
    seen = [(e["type"], e["label"], e["enabled"], e["visible"], e["children"]) for e in entries]
    assert seen == [
        ("standard", ABOUT, False, True, []),
        ("separator", "", True, True, []),
        ("standard", TOGGLE, True, True, []),
        ("standard", SPOTLIGHT, True, True, []),
        ("standard", CLEAR, True, True, []),
        ("standard", SETTINGS, True, True, []),
        ("separator", "", True, True, []),
        ("standard", QUIT, True, True, []),
    ]
    assert len({e["id"] for e in entries}) == len(entries)


def test_menu_toggles_the_overlay_and_the_spotlight(app, item, xsession):
    windows, screen = xsession.windows, xsession.screen
    overlay = app.overlay()
    choose(item, TOGGLE)
    wait_until(lambda: not windows.viewable(overlay), 10, "the overlay to hide")
    screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
    choose(item, TOGGLE)
    wait_until(lambda: windows.viewable(overlay), 10, "the overlay to show")
    screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)

    choose(item, SPOTLIGHT)
    screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
    choose(item, SPOTLIGHT)
    screen.wait_pixel(*FAR, DIMMED_RGB, tol=6)


def test_menu_clears_drawings(app, item, xsession):
    screen, inp = xsession.screen, xsession.input
    inp.move(400, 500)
    time.sleep(0.1)
    desktop_pointer = screen.cursor()
    inp.key_down("F2")
    try:
        # The page shows its crosshair once the held mode is on; it updates
        # the cursor on pointer motion, hence the one-pixel nudges.
        nudge = [0]

        def crosshair():
            nudge[0] ^= 1
            inp.move(400 + nudge[0], 500)
            image = screen.cursor()
            return image != desktop_pointer and any(image[4])

        wait_until(crosshair, 5, "the drawing cursor while F2 is held")
        inp.drag([(400 + 20 * i, 500) for i in range(21)], step_s=0.03)
        # Releasing F2 drops an arrow whose button release the page has not
        # handled yet, and that can lag the key by more than 60 ms here.
        time.sleep(0.5)
    finally:
        inp.key_up("F2")
    mid = (600, 540)  # the arrow bows 80 px to the right of its direction: down, halfway 40
    screen.wait_pixel(*mid, PINK, tol=30)
    choose(item, CLEAR)
    screen.wait_pixel(*mid, DIMMED_RGB, tol=6)


def test_menu_opens_the_settings_window(app, item, xsession):
    windows = xsession.windows
    settings = app.settings()
    choose(item, SETTINGS)
    wait_until(lambda: windows.viewable(settings) and windows.active() == settings.id, 15,
               "the settings window to show with the focus")
    windows.request_close(settings)
    wait_until(lambda: not windows.viewable(settings), 10, "the settings window to hide")


def test_quit_ends_the_program_and_the_item_goes_away(app, item, sni):
    choose(item, QUIT)
    assert app.wait_exit(timeout=20) == 0
    wait_until(lambda: not sni.registered(), 10, "the item to leave the watcher")
    assert sni.unregistered() == [item.bus_name + item.path]
    assert not sni.name_has_owner(item.bus_name)
