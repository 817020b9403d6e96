"""The input reader as the program starts it, on a machine without input
devices: what it refuses and with which exit code, that it starts on a pipe
as root, follows logind's sessions and the program's pause and resume, writes
nothing but records, and ends as soon as the program goes. Its polkit action
asks an administrator every time, for the installed reader's path.

Real keyboards and mice are read in the guest with uinput devices; see
docs/input-reader.md."""

import os
import queue
import select
import shutil
import signal
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

READER = os.environ["GLOWDECK_INPUT_READER"]
POLICY = Path(os.environ["GLOWDECK_INPUT_READER_POLICY"])
INSTALLED_PATH = os.environ["GLOWDECK_INPUT_READER_PATH"]
PREFIX = "[vexa-glowdeck] input reader: "
ROOT = os.geteuid() == 0
NOBODY = 65534
USER = 4242  # whose sessions the fake logind holds
needs_root = pytest.mark.skipif(not ROOT, reason="the reader starts only as root, and these "
                                                 "tests run as another user")


class Reader:
    """A started reader: its stdin and stdout pipes, its log lines as they come."""

    def __init__(self, argv, env, **kw):
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, **kw)
        self.lines = []
        self._new = queue.Queue()
        threading.Thread(target=self._read_log, daemon=True).start()

    def _read_log(self):
        for raw in self.proc.stderr:
            self._new.put(raw.decode(errors="replace").rstrip("\n"))
        self._new.put(None)

    def wait_line(self, text, timeout=10):
        """The first new log line holding `text`; fails with the log so far."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self._new.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                line = None
            if line is None:
                pytest.fail(f"no log line with {text!r}:\n" + "\n".join(self.lines))
            self.lines.append(line)
            if text in line:
                return line

    def command(self, byte):
        self.proc.stdin.write(byte)
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def environment(**extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PKEXEC_UID": str(USER)}
    env.update(extra)
    return {k: v for k, v in env.items() if v is not None}


def in_private_run(run_dir):
    """The reader in a mount namespace of its own, with `run_dir` as its /run:
    logind's files are what the test puts there, and nothing of this machine's."""
    return ["unshare", "--mount", "sh", "-c", 'mount --bind "$0" /run && exec "$@"',
            str(run_dir), READER]


@pytest.fixture
def started():
    readers = []

    def start(argv, env=None, **kw):
        reader = Reader(argv, env or environment(), **kw)
        readers.append(reader)
        return reader

    yield start
    for reader in readers:
        reader.stop()


def run_to_refusal(*args, env=None, stdout=subprocess.PIPE, **kw):
    result = subprocess.run([READER, *args], stdin=subprocess.PIPE, stdout=stdout,
                            stderr=subprocess.PIPE, env=env or environment(), timeout=10, **kw)
    return result.returncode, result.stderr.decode()


def as_nobody():
    # Run by a test that is root, as the user nobody; by any other, as itself.
    return {"user": NOBODY, "group": NOBODY, "extra_groups": []} if ROOT else {}


def test_as_another_user_than_root_it_refuses_with_3():
    code, log = run_to_refusal(**as_nobody())
    assert (code, log) == (3, PREFIX + "must run as root, started by the program through "
                                       "pkexec; refusing\n")


@needs_root
@pytest.mark.parametrize("case, args, env, exit_code, message", [
    ("an argument", ["--seat=seat1"], None, 2, "takes no arguments"),
    ("no PKEXEC_UID", [], environment(PKEXEC_UID=None), 5, "PKEXEC_UID is not set"),
    ("a PKEXEC_UID of no user", [], environment(PKEXEC_UID="1000;id"), 5,
     "PKEXEC_UID '1000;id' is not a user id"),
])
def test_as_root_it_refuses_what_pkexec_never_gives(case, args, env, exit_code, message):
    code, log = run_to_refusal(*args, env=env)
    assert code == exit_code, log
    assert log.startswith(PREFIX + message) and log.count("\n") == 1, log


@needs_root
def test_as_root_it_refuses_a_stdout_that_is_not_a_pipe_and_writes_nothing_there(tmp_path):
    out = tmp_path / "out"
    with out.open("wb") as file:
        code, log = run_to_refusal(stdout=file)
    assert code == 4, log
    assert log.startswith(PREFIX + "standard output is not a pipe; refusing"), log
    assert out.read_bytes() == b""


@needs_root
def test_as_root_it_refuses_a_closed_stdin():
    # Its end is how the reader learns that the program has gone.
    code, log = run_to_refusal(preexec_fn=lambda: os.close(0))
    assert code == 4, log
    assert log.startswith(PREFIX + "standard input is not open; refusing"), log


def write_atomically(path, text):
    """As logind writes its state files: whole, by a rename, which sd-login's
    watch sees."""
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = path.with_name(f".{path.name}.new")
    temporary.write_text(text)
    os.replace(temporary, path)


def logind_session(run_dir, active=True, online=True):
    """Logind's state files as sd-login reads them: user USER with one
    graphical session c1 on seat0."""
    systemd = run_dir / "systemd"
    write_atomically(systemd / "seats/seat0",
                     f"IS_SEAT0=1\nCAN_GRAPHICAL=1\nACTIVE={'c1' if active else ''}\n"
                     "SESSIONS=c1\n")
    write_atomically(systemd / "sessions/c1",
                     f"UID={USER}\nUSER=u\nACTIVE={int(active)}\nIS_DISPLAY=1\n"
                     f"STATE={'active' if active else 'online'}\nTYPE=wayland\nCLASS=user\n"
                     "SEAT=seat0\n")
    sessions = "c1" if online else ""
    write_atomically(systemd / f"users/{USER}",
                     f"NAME=u\nSTATE={'active' if active else 'online'}\nSESSIONS={sessions}\n"
                     f"ONLINE_SESSIONS={sessions}\nACTIVE_SESSIONS={sessions if active else ''}\n"
                     f"DISPLAY={sessions}\n")


def end_by_closing_stdin(reader):
    reader.proc.stdin.close()
    return "the program closed its end of stdin; stopping"


def end_by_closing_stdout(reader):
    reader.proc.stdout.close()
    return "the program closed the pipe; stopping"


def end_by_sigterm(reader):
    reader.proc.send_signal(signal.SIGTERM)
    return "stopping on SIGTERM"


ENDINGS = [end_by_closing_stdin, end_by_closing_stdout, end_by_sigterm]

needs_unshare = pytest.mark.skipif(shutil.which("unshare") is None,
                                   reason="unshare (util-linux) is not installed")


@needs_root
@needs_unshare
@pytest.mark.parametrize("end", ENDINGS, ids=lambda end: end.__name__)
def test_without_logind_it_reads_seat0_and_stops_when_the_program_goes(started, tmp_path, end):
    reader = started(in_private_run(tmp_path))
    reader.wait_line("no logind (no /run/systemd/seats): seat0, always active")
    reader.wait_line("reading seat0: no keyboard or pointing device on it yet")

    asked = time.monotonic()
    said = end(reader)
    assert reader.proc.wait(timeout=10) == 0
    print(f"{end.__name__}: ended {1000 * (time.monotonic() - asked):.0f} ms after")
    reader.wait_line(said)
    if end is not end_by_closing_stdout:
        assert reader.proc.stdout.read() == b""  # no record, no text
    assert all(line.startswith(PREFIX) for line in reader.lines), reader.lines


def read_until(pipe, text, timeout=10):
    """What `pipe` gives until it holds `text`, or until its end (None)."""
    got = b""
    deadline = time.monotonic() + timeout
    while text is None or text not in got:
        ready, _, _ = select.select([pipe], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            pytest.fail(f"still waiting for {text or 'the end'!r} after {timeout} s:\n"
                        + got.decode(errors="replace"))
        chunk = os.read(pipe.fileno(), 4096)
        if not chunk:
            if text is None:
                break
            pytest.fail(f"ended before {text!r}:\n" + got.decode(errors="replace"))
        got += chunk
    return got


@needs_root
@needs_unshare
def test_it_stops_when_the_program_dies_without_closing_anything(tmp_path):
    # A stand-in for the program that holds both pipes' other ends and is
    # killed: only the death signal the reader asked for can end it.
    program = subprocess.Popen(
        [sys.executable, "-c",
         "import subprocess, sys, time; subprocess.Popen(sys.argv[1:]); time.sleep(60)",
         *in_private_run(tmp_path)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        env=environment())
    try:
        log = read_until(program.stderr, b"reading seat0")
        program.kill()
        program.wait()
        killed = time.monotonic()
        # The reader's end of stderr closes only when the reader has ended.
        log += read_until(program.stderr, None)
        print(f"ended {1000 * (time.monotonic() - killed):.0f} ms after the program was killed")
        assert (PREFIX + "stopping on SIGTERM\n").encode() in log, log.decode()
    finally:
        program.kill()
        program.wait()


@needs_root
@needs_unshare
def test_it_pauses_while_the_session_is_inactive_or_locked_and_reads_again_after(started,
                                                                                 tmp_path):
    logind_session(tmp_path)
    reader = started(in_private_run(tmp_path))
    reader.wait_line(f"following the sessions of user {USER} through logind")
    reader.wait_line("reading seat0: no keyboard or pointing device on it yet")

    # Another session took the seat (a switch of user or of console).
    logind_session(tmp_path, active=False)
    reader.wait_line(f"paused: user {USER}'s session on seat0 is not active")
    logind_session(tmp_path, active=True)
    reader.wait_line("reading seat0")

    # The program tells of the lock screen, which logind shows only on its bus.
    reader.command(b"p")
    reader.wait_line("paused: the program says the session is locked")
    reader.command(b"x")
    reader.wait_line("ignored the command byte 0x78")
    reader.command(b"r")
    reader.wait_line("reading seat0")

    logind_session(tmp_path, online=False)
    reader.wait_line(f"paused: user {USER} has no session on a seat")

    reader.proc.stdin.close()
    assert reader.proc.wait(timeout=10) == 0
    assert reader.proc.stdout.read() == b""
    assert all(line.startswith(PREFIX) for line in reader.lines), reader.lines


POLKIT_DTD = Path("/usr/share/polkit-1/policyconfig-1.dtd")


@pytest.mark.skipif(not shutil.which("xmllint") or not POLKIT_DTD.exists(),
                    reason=f"xmllint (libxml2-utils) or {POLKIT_DTD} (polkitd) is not installed")
def test_the_polkit_action_is_valid_for_polkit():
    result = subprocess.run(["xmllint", "--noout", "--nonet", "--dtdvalid", str(POLKIT_DTD),
                             str(POLICY)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


def test_the_polkit_action_asks_an_administrator_to_run_the_installed_reader():
    root = ElementTree.parse(POLICY).getroot()
    assert root.findtext("vendor") == "Glowdeck"
    (action,) = root.findall("action")
    assert action.get("id") == "com.vexa.Glowdeck.input-reader"
    assert action.findtext("message") == ("Glowdeck wants to read the keyboards and mice of this "
                                          "seat to show the keys you type")
    defaults = {element.tag: element.text for element in action.find("defaults")}
    assert defaults == {"allow_any": "auth_admin", "allow_inactive": "auth_admin",
                        "allow_active": "auth_admin"}
    annotations = {a.get("key"): a.text for a in action.findall("annotate")}
    assert annotations == {"org.freedesktop.policykit.exec.path": INSTALLED_PATH}
    assert INSTALLED_PATH.endswith("/libexec/vexa-glowdeck/input-reader")
