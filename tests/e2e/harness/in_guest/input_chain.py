"""Inside the guest: the chain from uinput devices to GTK windows.

Writes one JSON object to stdout: what `libinput list-devices` saw of the
two devices, and for a GTK 4 and a GTK 3 window (one after the other, under
sway) the events each reported after the same keys and clicks, with the
seconds each step took. Waiting stops at the first event set complete, or
raises when it does not come."""

import json
import subprocess
import sys
import time
from pathlib import Path

from desktop import KEYBOARD_NAME, MOUSE_NAME, Desktop, make_devices, wait_until

TYPED = "glow"
CLICKS = ("left", "right")
EXPECTED_KEYS = list(TYPED)
EXPECTED_BUTTONS = [1, 3]
WINDOW = Path(__file__).with_name("input_window.py")


def libinput_devices():
    """{device name: its capabilities} as `libinput list-devices` prints them."""
    out = subprocess.run(["libinput", "list-devices"], capture_output=True, text=True,
                         check=True, timeout=60).stdout
    devices, name = {}, None
    for line in out.splitlines():
        key, _, value = line.partition(":")
        if key == "Device":
            name = value.strip()
        elif key == "Capabilities" and name is not None:
            devices[name] = value.split()
    return devices


def events_of(path):
    if not path.exists():
        return []
    return [json.loads(line) for line in path.read_text().splitlines() if line.strip()]


def received(events):
    keys = [e["name"] for e in events if e["event"] == "key"]
    buttons = [e["button"] for e in events if e["event"] == "button"]
    return keys, buttons


def check_window(desktop, gtk, logs):
    app_id = f"org.vexa.GlowdeckGuestGtk{gtk}"
    out_path = logs / f"gtk{gtk}-window.events"
    step = {}
    started = time.monotonic()
    with open(out_path, "wb") as out:
        window = desktop.start_client(f"gtk{gtk}-window", ["python3", str(WINDOW), str(gtk), app_id],
                                      stdout=out)
    try:
        desktop.wait_window(app_id)
        step["window_shown"] = round(time.monotonic() - started, 2)
        # At once after the first window; its nudge also moves the pointer into this one.
        desktop.wait_devices()
        step["devices_taken"] = round(time.monotonic() - started, 2)
        desktop.type_text(TYPED)
        for button in CLICKS:
            desktop.click(button)
        wait_until(lambda: received(events_of(out_path)) == (EXPECTED_KEYS, EXPECTED_BUTTONS),
                   30, f"the GTK {gtk} window's events", interval=0.2)
    except AssertionError as e:
        step["error"] = str(e)
    step["events"] = events_of(out_path)
    step["total"] = round(time.monotonic() - started, 2)
    desktop.stop_client(window)
    return step


def main():
    logs = Path("/share/out/logs")
    logs.mkdir(parents=True, exist_ok=True)
    result = {"typed": TYPED, "clicks": list(CLICKS),
              "devices": {"keyboard": KEYBOARD_NAME, "mouse": MOUSE_NAME}}
    keyboard, mouse = make_devices()
    result["libinput"] = {name: caps for name, caps in libinput_devices().items()
                          if name in (KEYBOARD_NAME, MOUSE_NAME)}
    desktop = Desktop(logs)
    desktop.keyboard, desktop.mouse = keyboard, mouse
    started = time.monotonic()
    with desktop:
        result["desktop_started"] = round(time.monotonic() - started, 2)
        result["windows"] = {str(gtk): check_window(desktop, gtk, logs)
                             for gtk in (4, 3)}
        result["sway_inputs"] = sorted(desktop.input_names())
    json.dump(result, sys.stdout, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
