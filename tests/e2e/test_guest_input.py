"""Real input devices in a qemu guest, the chain the input reader's tests
stand on: a uinput keyboard and mouse that libinput lists, and under sway on
those devices a GTK 4 and a GTK 3 window that each get the keys typed and the
buttons clicked on them. One boot runs every check (tools/guest/, docs/testing.md)."""

import json
import subprocess

import pytest

from harness.guest import HARNESS, qemu_unavailable_reason, run_in_guest

# What a window's own stderr, or sway's log about our windows, may not hold.
FAULT_WORDS = ("Traceback", "CRITICAL", "WARNING", "Error")


@pytest.fixture(scope="module")
def qemu():
    reason = qemu_unavailable_reason()
    if reason:
        pytest.skip(f"qemu cannot run here, so there is no guest: {reason}")


# Beside the chain: the program built here runs there from the read-only build folder.
CHAIN_SCRIPT = """
"$GLOWDECK_BUILD/{binary}" --version > out/program-version 2>&1
touch "$GLOWDECK_BUILD/.written-by-guest" 2> /dev/null && echo yes > out/build-writable
cd in_guest && python3 input_chain.py > /share/out/result.json
"""


@pytest.fixture(scope="module")
def chain(qemu, binary, request):
    run = run_in_guest(CHAIN_SCRIPT.format(binary=binary.name),
                       files={"in_guest": HARNESS / "in_guest"}, timeout=180,
                       name="guest-input", build_dir=binary.parent)
    capture = request.config.pluginmanager.get_plugin("capturemanager")
    with capture.global_and_fixture_disabled():
        print(f"\n{run.timing()}")
    assert run.exit_code == 0, run.describe()
    return run, json.loads((run.out / "result.json").read_text())


def test_the_program_built_here_runs_in_the_guest_from_a_read_only_build(chain, binary):
    run, _ = chain
    here = subprocess.run([binary, "--version"], capture_output=True, text=True, timeout=30)
    assert (run.out / "program-version").read_text() == here.stdout
    assert not (run.out / "build-writable").exists()


def test_libinput_lists_the_uinput_keyboard_and_mouse(chain):
    _, result = chain
    devices = result["devices"]
    assert result["libinput"] == {devices["keyboard"]: ["keyboard"],
                                  devices["mouse"]: ["pointer"]}
    assert {devices["keyboard"], devices["mouse"]} <= set(result["sway_inputs"])


@pytest.mark.parametrize("gtk", ["4", "3"])
def test_gtk_window_gets_the_keys_and_clicks(chain, gtk):
    _, result = chain
    window = result["windows"][gtk]
    events = window["events"]
    assert window.get("error") is None, f"{window['error']}; the window reported {events}"
    assert [e["name"] for e in events if e["event"] == "key"] == list(result["typed"])
    assert [e["button"] for e in events if e["event"] == "button"] == [1, 3]  # left, right


def test_logs_hold_no_fault_of_the_windows_or_the_chain(chain):
    run, _ = chain
    logs = run.out / "logs"
    faults = [f"the chain's stderr: {line}" for line in run.stderr.splitlines()]
    faults += [f"{log.name}: {line}" for log in sorted(logs.glob("gtk*-window.log"))
              for line in log.read_text(errors="replace").splitlines()
              if any(word in line for word in FAULT_WORDS)]
    faults += [f"sway.log: {line}" for line in (logs / "sway.log").read_text().splitlines()
               if "ERROR" in line and "Glowdeck" in line]
    assert faults == []


@pytest.mark.parametrize("script, timeout, exit_code, problem", [
    ("echo to-stdout; echo to-stderr >&2; exit 3", 90, 3, None),
    # Killed in the script, not before it: what it wrote so far still comes back.
    ("echo to-stdout; echo to-stderr >&2; sleep 600", 40, None, "did not finish in 40 s"),
], ids=["failed", "hung"])
def test_a_script_that_fails_or_hangs_is_reported_so(qemu, request, script, timeout, exit_code,
                                                     problem):
    run = run_in_guest(script, timeout=timeout, name=f"guest-{request.node.callspec.id}")
    assert (run.exit_code, run.stdout, run.stderr) == (exit_code, "to-stdout\n", "to-stderr\n"), (
        run.describe())
    assert (run.problem is None) if problem is None else (problem in run.problem), run.problem
    assert "glowdeck-guest: running /share/run.sh" in run.console_log.read_text()
