"""The tray icon as a StatusNotifierItem, seen and driven by a panel's host.

The watcher is up before the program starts and there is no XEmbed tray, so
the indicator library takes its StatusNotifierItem path. The menu is walked
and clicked over com.canonical.dbusmenu, as a panel does.
"""

import os
import struct
from pathlib import Path

import pytest

from harness.procs import wait_until
from harness.project import project_version
from harness.sni_host import SniHost
from harness.tray_actions import (CLEAR, FAR, QUIT, SETTINGS, SPOTLIGHT, TOGGLE, check_clear,
                                  check_settings, check_toggle_and_spotlight)

XSESSION = {"tray": False}
ABOUT = f"VEXA Glowdeck {project_version()}"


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
    check_toggle_and_spotlight(app, xsession, lambda label: choose(item, label))


def test_menu_clears_drawings(app, item, xsession):
    check_clear(xsession, lambda label: choose(item, label))


def test_menu_opens_the_settings_window(app, item, xsession):
    check_settings(app, xsession, lambda label: choose(item, label))


def test_quit_ends_the_program_and_the_item_goes_away(app, item, sni):
    choose(item, QUIT)
    assert app.wait_exit(timeout=20) == 0
    wait_until(lambda: not sni.registered(), 10, "the item to leave the watcher")
    assert sni.unregistered() == [item.bus_name + item.path]
    assert not sni.name_has_owner(item.bus_name)
