"""The input reader on real devices, in the qemu guest (tools/guest/): uinput
keyboards, mouse, gamepad and power button, the reader built here started on
pipes as the program starts it, and what it writes and logs while they are
used, paused, resumed, unplugged and while its stdin ends. One boot runs it all
(in_guest/reader_run.py); the checks are here."""

import json
import re

import pytest

from harness.guest import HARNESS, qemu_unavailable_reason, run_in_guest

KEY, BUTTON = 1, 2
PRESSED, RELEASED = 1, 0
KEY_A, KEY_B, KEY_D, KEY_E, KEY_LEFTSHIFT, KEY_LEFTCTRL = 30, 48, 32, 18, 42, 29
BTN_LEFT, BTN_RIGHT = 0x110, 0x111

# Every line the reader may write here; anything else (a libinput message let
# through, a key's name or code) fails. Names are between quotes.
PREFIX = r"\[vexa-glowdeck\] input reader: "
ALLOWED_LINES = [re.compile(PREFIX + body + "$") for body in (
    r"no logind \(no /run/systemd/seats\): seat0, always active",
    r"reading '[^']*'",
    r"refused '[^']*' \(/dev/input/event\d+\): not a keyboard or a pointing device",
    r"reading seat0: (\d+ device\(s\) open|no keyboard or pointing device on it yet)",
    r"paused: the program says the session is locked",
    r"'[^']*' went",
    r"the program closed its end of stdin; stopping",
    r"libinput: \(a message about a key or a button, withheld\)",
)]

SCRIPT = """
cd in_guest && python3 reader_run.py "$GLOWDECK_BUILD/vexa-glowdeck-input-reader" \\
    > /share/out/result.json
"""


@pytest.fixture(scope="module")
def qemu():
    reason = qemu_unavailable_reason()
    if reason:
        pytest.skip(f"qemu cannot run here, so there is no guest: {reason}")


@pytest.fixture(scope="module")
def guest_run(qemu, binary, request):
    reader = binary.parent / "vexa-glowdeck-input-reader"
    if not reader.is_file():
        pytest.fail(f"the input reader is not built: {reader}", pytrace=False)
    run = run_in_guest(SCRIPT, files={"in_guest": HARNESS / "in_guest"}, timeout=150,
                       name="guest-reader", build_dir=binary.parent)
    result = json.loads((run.out / "result.json").read_text()) if run.exit_code == 0 else None
    capture = request.config.pluginmanager.get_plugin("capturemanager")
    with capture.global_and_fixture_disabled():
        print(f"\n{run.timing()}")
        if result is not None:
            times = result["times"]
            phases = ", ".join(f"{name} {phase['seconds']:.2f} s"
                               for name, phase in result["phases"].items())
            print(f"reader: first devices read {times['first_devices']:.2f} s after its start, "
                  f"hot-plugged ones {times['later_devices']:.2f} s; phases: {phases}; "
                  f"exit {times['exit_after_stdin_closed'] * 1000:.0f} ms after stdin closed; "
                  f"all {times['total']:.1f} s")
    assert run.exit_code == 0, run.describe()
    return run, result


def triples(records):
    return [(r["code"], r["kind"], r["state"]) for r in records]


def tap(code, kind=KEY):
    return [(code, kind, PRESSED), (code, kind, RELEASED)]


def test_the_devices_are_what_the_test_means(guest_run):
    """Not the reader's fault if it fails: udev must tag the devices so."""
    _, result = guest_run
    udev, names = result["udev"], result["devices"]
    for keyboard in (names["keyboard"], names["second_keyboard"]):
        assert "ID_INPUT_KEYBOARD=1" in udev[keyboard]
    assert "ID_INPUT_MOUSE=1" in udev[names["mouse"]]
    assert "ID_INPUT_JOYSTICK=1" in udev[names["gamepad"]]
    assert "ID_INPUT_KEY=1" in udev[names["power"]]
    for other in (names["gamepad"], names["power"]):
        assert not {"ID_INPUT_KEYBOARD=1", "ID_INPUT_MOUSE=1"} & set(udev[other]), udev[other]


def test_reads_the_keyboard_and_mouse_and_refuses_the_others(guest_run):
    _, result = guest_run
    stderr, names = result["stderr"], result["devices"]
    assert result["waits"]["first_devices"] and result["waits"]["later_devices"], stderr
    for name in (names["keyboard"], names["second_keyboard"], names["mouse"]):
        assert sum(f"reading '{name}'" in line for line in stderr) == 1, stderr
    for name in (names["gamepad"], names["power"]):
        # Once, even though its resume made libinput ask for it again.
        refusals = [line for line in stderr if f"refused '{name}' (" in line]
        assert len(refusals) == 1 and refusals[0].endswith(
            f"'{name}' ({result['nodes'][name]}): not a keyboard or a pointing device"), stderr
        assert not any(f"reading '{name}'" in line for line in stderr), stderr


def test_records_exactly_the_keys_and_clicks_in_order(guest_run):
    _, result = guest_run
    typed = result["phases"]["typed"]["records"]
    assert triples(typed) == (tap(KEY_A) + tap(KEY_B) + [(KEY_LEFTSHIFT, KEY, PRESSED)]
                              + tap(KEY_A) + [(KEY_LEFTSHIFT, KEY, RELEASED)]
                              + tap(BTN_LEFT, BUTTON) + tap(BTN_RIGHT, BUTTON))


def test_record_times_are_monotonic_and_of_the_moment(guest_run):
    _, result = guest_run
    every = []
    for name, phase in result["phases"].items():
        low, high = phase["span_us"]
        for record in phase["records"]:
            assert low <= record["time_us"] <= high, (name, record, phase["span_us"])
            assert record["reserved"] == 0 and "partial" not in record, record
        every += phase["records"]
    times = [r["time_us"] for r in every]
    assert times == sorted(times)


def test_pause_releases_the_held_key_then_nothing_until_resumed(guest_run):
    _, result = guest_run
    phases, waits = result["phases"], result["waits"]
    assert triples(phases["held"]["records"]) == [(KEY_LEFTCTRL, KEY, PRESSED)]
    assert waits["paused"], result["stderr"]
    # The release libinput_suspend gives for the held key, and nothing typed while paused.
    assert triples(phases["paused"]["records"]) == [(KEY_LEFTCTRL, KEY, RELEASED)]
    assert waits["resumed"], result["stderr"]
    assert triples(phases["resumed"]["records"]) == tap(KEY_D) + tap(BTN_RIGHT, BUTTON)


def test_a_key_held_on_two_keyboards_is_one_press_released_when_unplugged(guest_run):
    _, result = guest_run
    phases = result["phases"]
    assert triples(phases["held_on_two"]["records"]) == [(KEY_E, KEY, PRESSED)]
    assert result["waits"]["unplugged"], result["stderr"]
    assert triples(phases["unplugged"]["records"]) == [(KEY_E, KEY, RELEASED)]


def test_ends_with_0_soon_after_stdin_closes(guest_run):
    _, result = guest_run
    assert result["exit_code"] == 0, result["stderr"]
    assert result["times"]["exit_after_stdin_closed"] < 1.0
    assert result["late_records"] == []
    assert result["stderr"][-1].endswith("the program closed its end of stdin; stopping")


def test_stderr_holds_only_device_and_state_lines(guest_run):
    """No key or button, by name or code: every line is one the reader may write."""
    run, result = guest_run
    unknown = [line for line in result["stderr"]
               if not any(pattern.match(line) for pattern in ALLOWED_LINES)]
    assert unknown == []
    assert not [line for line in result["stderr"] if re.search(r"KEY_|BTN_", line)]
    assert run.stderr == ""  # the script's own: no traceback, no warning
