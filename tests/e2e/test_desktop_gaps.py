"""A desktop without a compositing manager or a tray, and a Wayland session:
the screen is never blacked out and the user is told once what is missing."""

import time

import pytest

from harness.notifications import NotificationService
from harness.program import BACKGROUND_RGB
from harness.procs import wait_until

XSESSION = {"compositor": False, "tray": False}
FAR = (1700, 900)  # away from the pointer at the screen's centre
NO_COMPOSITOR = r"^\[vexa-glowdeck\] no compositing manager is running: the overlay stays hidden until one starts$"
NO_TRAY = r"^\[vexa-glowdeck\] no system tray found: F5 hides or shows the overlay, F6 opens the settings; end the program with SIGTERM"
WAYLAND = r"^\[vexa-glowdeck\] Wayland session: the pointer and the keys are only seen"


@pytest.fixture(scope="module")
def notifications(xsession):
    service = NotificationService(xsession.env["DBUS_SESSION_BUS_ADDRESS"]).start()
    yield service
    service.stop()


def wait_notifications(service, since, count=1):
    """The notifications that came after `since` (an earlier count), once there are `count`."""
    return wait_until(lambda: service.received()[since:] if len(service.received()) >= since + count
                      else None, 20, "a desktop notification")


def overlay_unmapped_and_desktop_clear(program, xsession):
    windows = xsession.windows
    wait_until(lambda: windows.mapped_state(program.overlay()) == "unmapped", 10,
               "the overlay to be unmapped")
    for point in (FAR, (960, 540), (20, 20)):
        xsession.screen.wait_pixel(*point, BACKGROUND_RGB, tol=4, timeout=10)


def test_no_compositor_keeps_the_overlay_unmapped_and_follows_one_that_comes_and_goes(
        notifications, launch, xsession):
    seen = len(notifications.received())
    xsession.input.move(960, 540)
    program = launch.start()
    program.wait_log(NO_COMPOSITOR)
    overlay_unmapped_and_desktop_clear(program, xsession)

    # One notification says everything that is missing: the compositor and the tray.
    program.wait_log(NO_TRAY)
    [(app, _summary, body)] = wait_notifications(notifications, seen)
    assert app == "VEXA Glowdeck"
    assert "compositing manager" in body and "system tray" in body, body
    assert "F5" in body and "F6" in body and "pkill -x vexa-glowdeck" in body, body
    assert "Wayland" not in body

    xsession.start_compositor()
    started = time.monotonic()
    program.wait_overlay_drawing(FAR, timeout=10)
    print(f"dim shown {time.monotonic() - started:.2f} s after the compositing manager started")

    xsession.stop_compositor()
    overlay_unmapped_and_desktop_clear(program, xsession)

    # F5 keeps its meaning on what the user asked for: hidden stays hidden
    # when a compositing manager comes, and F5 shows it again.
    xsession.input.tap("F5")
    time.sleep(0.5)
    xsession.start_compositor()
    try:
        time.sleep(1.5)
        assert xsession.windows.mapped_state(program.overlay()) == "unmapped"
        xsession.input.tap("F5")
        program.wait_overlay_drawing(FAR, timeout=10)
    finally:
        xsession.stop_compositor()
    overlay_unmapped_and_desktop_clear(program, xsession)

    assert len(notifications.received()) == seen + 1  # said once
    assert program.running()
    assert sum(1 for line in program.log_lines() if "no system tray found" in line) == 1


def test_wayland_session_is_said_in_the_log_and_the_notification(notifications, launch, xsession):
    seen = len(notifications.received())
    program = launch.start(extra_env={"XDG_SESSION_TYPE": "wayland"})
    program.wait_log(WAYLAND)
    [(_app, _summary, body)] = wait_notifications(notifications, seen)
    assert "Wayland" in body and "X11" in body, body
