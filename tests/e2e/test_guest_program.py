"""The whole chain on real input devices, in a qemu guest: the program under
sway there, its input reader started through pkexec (polkitd on the system
bus, with a rule for the desktop's user as an administrator would write one),
keys typed on a uinput keyboard and clicks on a uinput mouse.

Switched on, keys typed into a GTK 4 window and a GTK 3 window make chips,
keys at a terminal's password prompt make none, and the reader ends with the
program. Its keys are labelled in the layout sway has active, and follow a
switch of layout. Switched off, only the GTK 3 window's keys (from the
accessibility bus) make chips. One boot runs both (tools/guest/, docs/testing.md).
"""

import json

import pytest

from harness.guest import HARNESS, qemu_unavailable_reason, run_in_guest
from harness.log_faults import PROGRAM_FAULT

SCRIPT = 'cd in_guest && python3 program_chain.py "$GLOWDECK_BUILD" > /share/out/result.json\n'


@pytest.fixture(scope="module")
def chain(binary, request):
    reason = qemu_unavailable_reason()
    if reason:
        pytest.skip(f"qemu cannot run here, so there is no guest: {reason}")
    run = run_in_guest(SCRIPT, files={"in_guest": HARNESS / "in_guest"}, timeout=900,
                       name="guest-program", build_dir=binary.parent)
    capture = request.config.pluginmanager.get_plugin("capturemanager")
    with capture.global_and_fixture_disabled():
        print(f"\n{run.timing()}")
    assert run.exit_code == 0, run.describe()
    result = json.loads((run.out / "result.json").read_text())
    with capture.global_and_fixture_disabled():
        for phase in ("on", "off"):
            print(f"reader {phase}: started in {result[phase].get('started_in')} s; chips after "
                  + ", ".join(f"{name} {window.get('chip_after')}"
                              for name, window in result[phase]["windows"].items()))
    return run, result


def log_of(result, phase):
    return "\n".join(result[phase]["log"])


@pytest.mark.parametrize("phase, window, chip", [
    ("on", "gtk4", True),
    ("on", "gtk3", True),
    ("on", "terminal_prompt", False),
    ("off", "gtk4", False),
    ("off", "gtk3", True),
])
def test_keys_typed_on_the_keyboard_make_chips_where_they_should(chain, phase, window, chip):
    _, result = chain
    seen = result[phase]["windows"][window]
    assert result[phase].get("error") is None, (result[phase]["error"], log_of(result, phase))
    assert seen.get("error") is None, (seen["error"], log_of(result, phase))
    assert (seen["chip_after"] is not None) == chip, (seen, log_of(result, phase))


def test_the_reader_runs_through_pkexec_and_ends_with_the_program(chain):
    _, result = chain
    on = result["on"]
    log = log_of(result, "on")
    assert f"pkexec {result['reader_path']}" in log or result["reader_path"] in log, log
    assert "input reader: started" in log and "reader_pid" in on, log
    assert on["exit_code"] == 0, log
    assert on["reader_gone_after"] is not None and on["reader_gone_after"] < 2, on
    # sway gives no pointer position: the reader's clicks make no pulse, and
    # the program says why.
    assert "clicks make no pulse" in log, log
    off = log_of(result, "off")
    assert "input reader: started" not in off, off


def test_the_logs_hold_no_fault_of_ours(chain):
    run, result = chain
    faults = [f"{phase}: {line}" for phase in ("on", "off") for line in result[phase]["log"]
              if PROGRAM_FAULT.search(line) or "CRITICAL" in line or "does not run" in line
              or "gave no answer" in line]
    faults += [f"sway.log: {line}" for line in (run.out / "logs" / "sway.log").read_text(
        errors="replace").splitlines() if "ERROR" in line and "vexa" in line.lower()]
    assert faults == []


def test_the_readers_keys_follow_the_layout_sway_has_active(chain):
    _, result = chain
    widths = result["on"].get("chip_widths")
    assert widths, (result["on"].get("layout_error"), log_of(result, "on"))
    # "Semicolon" while the US layout is active, with one layout or two; "M" in the French.
    assert abs(widths["us_of_two"] - widths["us"]) <= 10, widths
    assert widths["fr"] < widths["us"] * 0.6, widths
    assert "keyboard layout: keys labelled by French (layout 2 of 2)" in log_of(result, "on")
