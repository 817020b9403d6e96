"""The run ends cleanly on a signal or a lost X server, and a hung web process is replaced."""

import os
import re
import signal
import subprocess
import time

import gi
import pytest

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

from harness import cpu_limit  # noqa: E402
from harness.bus_service import BusService  # noqa: E402
from harness.program import APP_ID, BACKGROUND_RGB, DIMMED_RGB, WELCOME_TITLE, Program  # noqa: E402
from harness.procs import wait_until  # noqa: E402
from harness.xsession import XSession  # noqa: E402

FAR = (1700, 900)


def web_processes(program):
    out = subprocess.run(["pgrep", "-P", str(program.proc.pid), "-f", "WebKitWebProcess"],
                         capture_output=True, text=True).stdout
    return [int(pid) for pid in out.split()]


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP],
                         ids=lambda s: s.name)
def test_a_signal_ends_the_run_as_quit_does(launch, sig):
    program = launch.start()
    os.kill(program.proc.pid, sig)  # the program alone, as a session or pkill does
    assert program.wait_exit(timeout=20) == 0, program.stderr()[-2000:]


def test_a_stopped_web_process_is_replaced_and_the_spotlight_follows_again(launch, xsession):
    screen, mouse = xsession.screen, xsession.input
    mouse.move(600, 400)
    program = launch.start().wait_overlay_drawing(FAR)
    screen.wait_pixel(620, 400, BACKGROUND_RGB, tol=4)
    stopped = web_processes(program)
    assert stopped, "no web process found"
    for pid in stopped:
        os.kill(pid, signal.SIGSTOP)
    try:
        started = time.monotonic()
        mouse.move(1300, 700)
        program.wait_log(r"web process of window main stopped answering and was ended; "
                         r"reloading index\.html", timeout=15)
        screen.wait_pixel(1320, 700, BACKGROUND_RGB, tol=4, timeout=15)
        screen.wait_pixel(600, 400, DIMMED_RGB, tol=6, timeout=5)
        print(f"the spotlight followed again {time.monotonic() - started:.1f} s after the stop")
        assert not set(stopped) & set(web_processes(program)), "the hung process is still there"
    finally:
        for pid in stopped:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
    assert program.running()


SLOW = r"web process of window \w+ is slow: no answer for \d+ s, but it runs; waiting up to 30 s"
NOT_RUNNING = r"web process of window \w+ gave no answer for \d+ s and does not run"


def test_a_starved_web_process_is_judged_by_whether_it_runs(launch, xsession):
    """The web process gets 1 ms of a core a second while the pointer moves,
    clicks and keys come, so its answers come late. While it runs it is
    waited for and answers; a burst past its budget can leave it not running
    at all for seconds (the quota is paid back), and then it is ended, saying
    so. Either way it is judged before anything is ended, and the spotlight
    follows afterwards."""
    if (reason := cpu_limit.available()):
        pytest.skip(reason)
    screen, mouse = xsession.screen, xsession.input
    mouse.move(600, 400)
    program = launch.start().wait_overlay_drawing(FAR)
    starved = web_processes(program)
    assert starved, "no web process found"

    def judged():
        return [line for line in program.log_lines()
                if re.search(SLOW, line) or re.search(NOT_RUNNING, line)]

    with cpu_limit.cpu_budget(starved, 0.001):
        deadline = time.monotonic() + 25
        step = 0
        while time.monotonic() < deadline and not judged():
            step += 1
            x, y = 400 + (step * 37) % 900, 300 + (step * 23) % 500
            if step % 20 == 0:
                mouse.click(x, y, hold=0.02)
                mouse.tap("abcdefgh"[step // 20 % 8], hold=0.02)
            else:
                mouse.move(x, y)
            time.sleep(1 / 60)
        assert judged(), "the starved page never answered late"
    lines = program.log_lines()
    first = next(i for i, line in enumerate(lines) if re.search(SLOW, line) or re.search(NOT_RUNNING, line))
    ended = [i for i, line in enumerate(lines) if "stopped answering and was ended" in line]
    # The old watchdog ended a late page at 6 s without looking at it.
    assert not ended or ended[0] > first, lines
    if re.search(SLOW, lines[first]):
        program.wait_log(r"web process of window \w+ answered after \d+ s", timeout=30)
        print("slow, waited for")
    else:
        program.wait_log(r"stopped answering and was ended; reloading index\.html", timeout=15)
        print("did not run for seconds, ended")
    mouse.move(1300, 700)
    screen.wait_pixel(1320, 700, BACKGROUND_RGB, tol=4, timeout=20)
    screen.wait_pixel(600, 400, DIMMED_RGB, tol=6, timeout=10)


def test_a_relative_config_home_is_ignored_for_the_data_directory(launch, xsession):
    # The flag lies in ~/.config, where the base directory rules point.
    home = launch.new_home(onboarded=True)
    program = launch.start(home=home, extra_env={"XDG_CONFIG_HOME": "relative/config"})
    welcome = program.window(WELCOME_TITLE)
    time.sleep(1.0)
    assert xsession.windows.mapped_state(welcome) == "unmapped"
    # Other libraries may follow the relative path (ibus's input method
    # module makes relative/config/ibus); the program's own data must not.
    assert not any(home.glob(f"relative/**/{APP_ID}*")), sorted(home.glob("relative/**/*"))


def test_losing_the_x_server_ends_the_program_promptly_with_a_failure(binary, tmp_path):
    session = XSession().start()
    program = None
    try:
        home = tmp_path / "home"
        (home / ".config" / "com.vexa.glowdeck").mkdir(parents=True)
        (home / ".config" / "com.vexa.glowdeck" / "onboarded").write_bytes(b"1")
        program = Program(session, binary, home).start().wait_started()
        xvfb = next(p for p in session.procs if p.name == "Xvfb")
        xvfb.popen.kill()
        started = time.monotonic()
        code = program.wait_exit(timeout=10)
        assert code is not None, "the program is still running"
        print(f"ended {time.monotonic() - started:.2f} s after the X server")
        assert code > 0, f"ended by signal {-code}" if code < 0 else code  # no crash, no core
        assert "lost the connection to the X server" in program.stderr(), program.stderr()[-2000:]
    finally:
        if program is not None:
            program.stop()
        session.stop()


class NameSquatter(BusService):
    """Another program that holds the program's name on the session bus and
    answers StartedAgain as the program would."""

    INTROSPECTION = ("<node><interface name='com.vexa.Glowdeck1'><method name='StartedAgain'/>"
                     "</interface></node>")

    def _setup(self):
        node = Gio.DBusNodeInfo.new_for_xml(self.INTROSPECTION)
        self.connection.register_object("/com/vexa/Glowdeck", node.interfaces[0],
                                        lambda *call: call[-1].return_value(None), None, None)
        self.own("com.vexa.Glowdeck")


def test_a_name_held_by_another_program_is_told_as_such(launch, xsession):
    squatter = NameSquatter(xsession.env["DBUS_SESSION_BUS_ADDRESS"], "squatter").start()
    try:
        program = launch.start(wait=False)
        code = program.wait_exit(timeout=30)
        log = program.stderr()
        assert code is not None and code != 0, log[-2000:]
        assert f"is held by process {os.getpid()}, " in log and "which is not this program" in log, log
        assert "its settings are opened there" not in log
    finally:
        squatter.stop()


def test_a_stopped_first_copy_is_named_at_once(launch):
    first = launch.start()
    os.kill(first.proc.pid, signal.SIGSTOP)
    try:
        second = launch.start(wait=False)
        started = time.monotonic()
        code = second.wait_exit(timeout=30)
        log = second.stderr()
        assert code is not None and code != 0, log[-2000:]
        assert f"(process {first.proc.pid}, " in log and "is stopped" in log, log
        assert time.monotonic() - started < 4  # told, not timed out (5 s)
    finally:
        os.kill(first.proc.pid, signal.SIGCONT)
    assert first.running()


def test_losing_the_session_bus_ends_the_program_saying_so(launch, tmp_path):
    address_file = tmp_path / "bus.address"
    with open(address_file, "wb") as out:
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--print-address=1"], stdout=out)
    try:
        address = wait_until(lambda: address_file.read_text().strip(), 10, "the bus address")
        program = launch.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": address.splitlines()[0]})
        bus.kill()
        assert program.wait_exit(timeout=20) is not None, "the program is still running"
        # Its own last word is why it ended (its web processes share the stream and may
        # still complain about the closed bus after it).
        own = [line for line in program.stderr().splitlines() if line.startswith("[vexa-glowdeck]")]
        assert own and "the session bus has gone" in own[-1], program.stderr()[-2000:]
    finally:
        bus.kill()
        bus.wait()
