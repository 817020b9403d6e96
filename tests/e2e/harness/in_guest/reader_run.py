"""Inside the guest (run as root there): the input reader on real devices.

`reader_run.py READER` makes two uinput keyboards, a uinput mouse and two
devices that are neither (a gamepad, and a power button with keys but no
keyboard's), starts READER as the program would (a live parent, pipes on
stdin and stdout), types, clicks, presses and moves on them, pauses and
resumes it, unplugs a keyboard with a key down, closes its stdin, and writes one JSON object to stdout: the
records read in each phase with the guest's CLOCK_MONOTONIC span of the
phase, the reader's stderr lines, its exit code and the seconds it took.
The checks are the host's; this script only waits for what each phase must
give (or its timeout) so that a slow emulated CPU cannot cut a phase short.
"""

import json
import os
import struct
import subprocess
import sys
import threading
import time

import evdev
from evdev import AbsInfo, ecodes

KEYBOARD_NAME = "glowdeck-reader-keyboard"
SECOND_KEYBOARD_NAME = "glowdeck-reader-keyboard-2"
MOUSE_NAME = "glowdeck-reader-mouse"
GAMEPAD_NAME = "glowdeck-reader-gamepad"
POWER_NAME = "glowdeck-reader-power"
RECORD = struct.Struct("<QHBBI")
# The pause after each device event: libinput runs on an emulated CPU.
EVENT_GAP = 0.03
# After a phase's records are all in: time for any stray one to arrive too.
SETTLE = 0.7


class Reader:
    """The reader's process, its records and its stderr lines as they come."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE,
                                     env={"PKEXEC_UID": "1000", "PATH": "/usr/bin:/bin"})
        self.records = []
        self.lines = []
        self.stdout_ended = threading.Event()
        self.lock = threading.Lock()
        threading.Thread(target=self._read_records, daemon=True).start()
        threading.Thread(target=self._read_lines, daemon=True).start()

    def _read_records(self):
        pending = b""
        while chunk := os.read(self.proc.stdout.fileno(), 4096):
            pending += chunk
            while len(pending) >= RECORD.size:
                time_us, code, kind, state, reserved = RECORD.unpack_from(pending)
                pending = pending[RECORD.size:]
                with self.lock:
                    self.records.append({"time_us": time_us, "code": code, "kind": kind,
                                         "state": state, "reserved": reserved})
        with self.lock:
            if pending:
                self.records.append({"partial": pending.hex()})
        self.stdout_ended.set()

    def _read_lines(self):
        for raw in self.proc.stderr:
            with self.lock:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))

    def records_since(self, start):
        with self.lock:
            return list(self.records[start:])

    def has_line(self, text, start=0):
        with self.lock:
            return any(text in line for line in self.lines[start:])

    def line_count(self):
        with self.lock:
            return len(self.lines)

    def command(self, byte):
        self.proc.stdin.write(byte)
        self.proc.stdin.flush()


def wait_for(condition, timeout, interval=0.05):
    """Polls until `condition` holds or the time is up; says whether it held."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(interval)
    return True


def make_keyboard(name=KEYBOARD_NAME, product=0x0011):
    return evdev.UInput({ecodes.EV_KEY: list(range(ecodes.KEY_ESC, ecodes.KEY_MICMUTE + 1))},
                        name=name, vendor=0x1209, product=product)


def make_mouse():
    return evdev.UInput({ecodes.EV_KEY: [ecodes.BTN_LEFT, ecodes.BTN_RIGHT, ecodes.BTN_MIDDLE],
                         ecodes.EV_REL: [ecodes.REL_X, ecodes.REL_Y, ecodes.REL_WHEEL]},
                        name=MOUSE_NAME, vendor=0x1209, product=0x0012)


def make_gamepad():
    axis = AbsInfo(value=0, min=-32768, max=32767, fuzz=16, flat=128, resolution=0)
    return evdev.UInput({ecodes.EV_KEY: [ecodes.BTN_SOUTH, ecodes.BTN_EAST],
                         ecodes.EV_ABS: [(ecodes.ABS_X, axis), (ecodes.ABS_Y, axis)]},
                        name=GAMEPAD_NAME, vendor=0x1209, product=0x0013)


def make_power_button():
    # Keys, but not a keyboard's: udev tags it ID_INPUT_KEY only.
    return evdev.UInput({ecodes.EV_KEY: [ecodes.KEY_POWER]},
                        name=POWER_NAME, vendor=0x1209, product=0x0014)


def settle():
    subprocess.run(["udevadm", "settle", "--timeout=20"], check=True, timeout=30)


def udev_tags(device):
    """The ID_INPUT* properties udev gave a uinput device's event node."""
    # `devnode` is /dev/uinput itself; `device` is the event node it made.
    out = subprocess.run(["udevadm", "info", "--query=property", f"--name={device.device.path}"],
                         capture_output=True, text=True, check=True, timeout=30).stdout
    return sorted(line for line in out.splitlines() if line.startswith("ID_INPUT"))


def emit(device, kind, code, value):
    device.write(kind, code, value)
    device.syn()
    time.sleep(EVENT_GAP)


def key(device, name, value):
    emit(device, ecodes.EV_KEY, ecodes.ecodes[name], value)


def tap(device, name):
    key(device, name, 1)
    key(device, name, 0)


def others_act(gamepad, power):
    """What the refused devices do between the keyboard's and mouse's events."""
    key(gamepad, "BTN_SOUTH", 1)
    emit(gamepad, ecodes.EV_ABS, ecodes.ABS_X, 20000)
    emit(gamepad, ecodes.EV_ABS, ecodes.ABS_Y, -15000)
    key(gamepad, "BTN_SOUTH", 0)
    emit(gamepad, ecodes.EV_ABS, ecodes.ABS_X, 0)
    tap(power, "KEY_POWER")


def phase(reader, name, act, expected_count, result, timeout=15):
    """Runs `act`, waits for `expected_count` records (then SETTLE for more),
    and keeps the phase's records and its CLOCK_MONOTONIC span in `result`."""
    # Each phase starts where the last one's records ended: none falls between.
    start = result["records_taken"]
    began = time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000
    act()
    wait_for(lambda: len(reader.records_since(start)) >= expected_count, timeout)
    time.sleep(SETTLE)
    records = reader.records_since(start)
    result["records_taken"] = start + len(records)
    result["phases"][name] = {
        "records": records,
        "span_us": [began, time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000],
        "seconds": round(time.clock_gettime_ns(time.CLOCK_MONOTONIC) / 1e9 - began / 1e6, 2),
    }


def main():
    path = sys.argv[1]
    result = {"devices": {"keyboard": KEYBOARD_NAME, "second_keyboard": SECOND_KEYBOARD_NAME,
                          "mouse": MOUSE_NAME,
                          "gamepad": GAMEPAD_NAME, "power": POWER_NAME},
              "phases": {}, "waits": {}, "records_taken": 0}
    # Two devices before the reader starts and two after: it takes both kinds,
    # the first from its enumeration, the others from udev's news.
    keyboard, power = make_keyboard(), make_power_button()
    settle()
    started = time.monotonic()
    reader = Reader(path)
    result["waits"]["first_devices"] = wait_for(
        lambda: reader.has_line(f"reading '{KEYBOARD_NAME}'")
        and reader.has_line(f"refused '{POWER_NAME}'"), 30)
    result["times"] = {"first_devices": round(time.monotonic() - started, 2)}
    mouse, gamepad = make_mouse(), make_gamepad()
    second_keyboard = make_keyboard(SECOND_KEYBOARD_NAME, 0x0015)
    settle()
    result["waits"]["later_devices"] = wait_for(
        lambda: reader.has_line(f"reading '{MOUSE_NAME}'")
        and reader.has_line(f"reading '{SECOND_KEYBOARD_NAME}'")
        and reader.has_line(f"refused '{GAMEPAD_NAME}'"), 30)
    result["times"]["later_devices"] = round(time.monotonic() - started, 2)
    devices = [(KEYBOARD_NAME, keyboard), (SECOND_KEYBOARD_NAME, second_keyboard),
               (MOUSE_NAME, mouse), (GAMEPAD_NAME, gamepad), (POWER_NAME, power)]
    result["nodes"] = {name: device.device.path for name, device in devices}
    result["udev"] = {name: udev_tags(device) for name, device in devices}

    def typing():
        tap(keyboard, "KEY_A")
        others_act(gamepad, power)
        tap(keyboard, "KEY_B")
        key(keyboard, "KEY_LEFTSHIFT", 1)
        tap(keyboard, "KEY_A")
        key(keyboard, "KEY_LEFTSHIFT", 0)
        others_act(gamepad, power)
        tap(mouse, "BTN_LEFT")
        emit(mouse, ecodes.EV_REL, ecodes.REL_X, 5)
        tap(mouse, "BTN_RIGHT")
    phase(reader, "typed", typing, 12, result)

    # A key held when the program says "locked": its release comes, then nothing.
    phase(reader, "held", lambda: key(keyboard, "KEY_LEFTCTRL", 1), 1, result)
    lines_before_pause = reader.line_count()

    def pausing():
        reader.command(b"p")
        result["waits"]["paused"] = wait_for(
            lambda: reader.has_line("paused: the program says the session is locked",
                                    lines_before_pause), 10)
        tap(keyboard, "KEY_C")
        key(keyboard, "KEY_LEFTCTRL", 0)
        tap(mouse, "BTN_LEFT")
        others_act(gamepad, power)
        # The records of the keys typed while paused would have come by now.
        time.sleep(0.5)
    phase(reader, "paused", pausing, 1, result)
    lines_before_resume = reader.line_count()

    def resuming():
        reader.command(b"r")
        result["waits"]["resumed"] = wait_for(
            lambda: reader.has_line("reading seat0: ", lines_before_resume), 10)
        tap(keyboard, "KEY_D")
        tap(mouse, "BTN_RIGHT")
    phase(reader, "resumed", resuming, 4, result)

    # One key held on two keyboards is one press; let go on one of them, it is
    # still down on the seat. Unplugged with the key down, the keyboard's
    # going releases it: the program must not be left with a key held.
    def held_on_two():
        key(keyboard, "KEY_E", 1)
        key(second_keyboard, "KEY_E", 1)
        key(second_keyboard, "KEY_E", 0)
    phase(reader, "held_on_two", held_on_two, 1, result)
    lines_before_unplug = reader.line_count()

    def unplugging():
        keyboard.close()
        result["waits"]["unplugged"] = wait_for(
            lambda: reader.has_line(f"'{KEYBOARD_NAME}' went", lines_before_unplug), 10)
    phase(reader, "unplugged", unplugging, 1, result)

    closed = time.monotonic()
    reader.proc.stdin.close()
    try:
        result["exit_code"] = reader.proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        result["exit_code"] = None
        reader.proc.kill()
        reader.proc.wait()
    result["times"]["exit_after_stdin_closed"] = round(time.monotonic() - closed, 3)
    reader.stdout_ended.wait(5)
    time.sleep(0.2)  # the stderr thread's last lines
    result["late_records"] = reader.records_since(result["records_taken"])
    result["stderr"] = reader.lines[:]
    result["times"]["total"] = round(time.monotonic() - started, 2)
    for device in (second_keyboard, mouse, gamepad, power):
        device.close()
    json.dump(result, sys.stdout, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
