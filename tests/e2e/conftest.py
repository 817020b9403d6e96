"""Fixtures for end-to-end tests of the built program on a private X desktop.

`xsession` (one per test module) brings up Xvfb + session bus + openbox +
picom + background (+ trayer); a module chooses its options with
`XSESSION = {"primary": False, "tray": True, "compositor": False, "a11y": True}` or through
indirect
parametrisation. `launcher` (per module) and `launch` (per test) start the
program with a fresh HOME / XDG config home each and stop it afterwards.
On a failed test the screen and every running program's stderr are saved to
the artifacts directory ($GLOWDECK_ARTIFACTS, else e2e-artifacts beside the
binary).
"""

import os
import re
import shutil
import tempfile
from pathlib import Path

import pytest

from harness.program import Program, make_home
from harness.xsession import XSession

_LIVE_SESSIONS = []
_LIVE_PROGRAMS = []


def _source_dir():
    return Path(os.environ.get("GLOWDECK_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def _binary_path():
    value = os.environ.get("GLOWDECK_BINARY")
    return Path(value) if value else _source_dir() / "build" / "vexa-glowdeck"


def _artifacts_dir():
    value = os.environ.get("GLOWDECK_ARTIFACTS")
    return Path(value) if value else _binary_path().parent / "e2e-artifacts"


@pytest.fixture(scope="session")
def binary():
    path = _binary_path()
    if not os.access(path, os.X_OK):
        pytest.fail(f"the program is not built: {path} (set GLOWDECK_BINARY)", pytrace=False)
    return path


@pytest.fixture(scope="session")
def artifacts_dir():
    return _artifacts_dir()


@pytest.fixture(scope="module")
def xsession(request):
    options = dict(getattr(request.module, "XSESSION", {}))
    options.update(getattr(request, "param", None) or {})
    session = XSession(primary=options.get("primary", True), tray=options.get("tray", False),
                       compositor=options.get("compositor", True), a11y=options.get("a11y", False))
    yield from _live_session(request, session)


def _live_session(request, session):
    """Starts `session` for a module; its screen and logs are saved when a test fails."""
    _LIVE_SESSIONS.append(session)
    try:
        session.start()
    except BaseException:
        _save_artifacts(f"{request.module.__name__}-session-start")
        _LIVE_SESSIONS.remove(session)
        session.stop()
        raise
    yield session
    _LIVE_SESSIONS.remove(session)
    session.stop()


class Launcher:
    """Starts copies of the program in one X session, each with its own home."""

    def __init__(self, session, binary):
        self.session = session
        self.binary = binary
        self.started = []
        self._homes = tempfile.mkdtemp(prefix="homes-", dir=session.workdir)

    def new_home(self, onboarded=True):
        return make_home(self._homes, f"home-{len(os.listdir(self._homes)) + 1}", onboarded)

    def start(self, onboarded=True, home=None, wait=True, extra_env=None, via=None):
        """Starts the program (through the launcher `via`, if given); with `wait`,
        returns once its setup step has finished. `extra_env` adds to or overrides
        the session's environment for this program."""
        program = Program(self.session, self.binary, home or self.new_home(onboarded), extra_env,
                          via)
        self.started.append(program)
        _LIVE_PROGRAMS.append(program)
        program.start()
        if wait:
            program.wait_started()
        return program

    def stop_all(self):
        for program in self.started:
            program.stop()
            if program in _LIVE_PROGRAMS:
                _LIVE_PROGRAMS.remove(program)
        self.started.clear()


@pytest.fixture(scope="module")
def sway(request):
    """A headless sway desktop (one per test module); `SWAY = {"a11y": True}` in a
    module adds the accessibility bus."""
    from harness.sway_session import SwaySession

    yield from _live_session(request, SwaySession(**dict(getattr(request.module, "SWAY", {}))))


@pytest.fixture(scope="module")
def sway_launcher(sway, binary):
    launcher = Launcher(sway, binary)
    yield launcher
    launcher.stop_all()


@pytest.fixture(scope="module")
def kwin(request):
    """A headless KWin desktop (one per test module); `KWIN = {"a11y": True}` in a
    module adds the accessibility bus, `"xwayland": True` Xwayland (DISPLAY)."""
    from harness.kwin_session import KwinSession

    yield from _live_session(request, KwinSession(**dict(getattr(request.module, "KWIN", {}))))


@pytest.fixture(scope="module")
def kwin_launcher(kwin, binary):
    launcher = Launcher(kwin, binary)
    yield launcher
    launcher.stop_all()


@pytest.fixture(scope="module")
def gnome(request):
    """A headless GNOME Shell desktop with Xwayland (one per test module); in a
    module `GNOME = {"a11y": True}` adds the accessibility bus,
    `"extensions": [folder, ...]` installs extensions for the session's user and
    `"enabled": [uuid, ...]` enables extensions (installed or the system's) as
    the shell starts."""
    from harness.gnome_session import GnomeSession

    yield from _live_session(request, GnomeSession(**dict(getattr(request.module, "GNOME", {}))))


@pytest.fixture(scope="module")
def gnome_launcher(gnome, binary):
    launcher = Launcher(gnome, binary)
    yield launcher
    launcher.stop_all()


@pytest.fixture(scope="module")
def launcher(xsession, binary):
    launcher = Launcher(xsession, binary)
    yield launcher
    launcher.stop_all()


@pytest.fixture
def launch(xsession, binary):
    """Per-test starts: every program started here is stopped when the test ends."""
    launcher = Launcher(xsession, binary)
    yield launcher
    launcher.stop_all()


@pytest.fixture(autouse=True)
def desktop_logs_hold_no_fault_of_ours():
    """After each test: a desktop that can tell of our faults in its logs (the
    GNOME Shell extension's JavaScript errors, the KWin script's, a call of
    the program's that timed out) fails the test when it does, whatever the
    pixels showed."""
    yield
    faults = []
    for session in _LIVE_SESSIONS:
        look = getattr(session, "log_faults", None)
        if look is not None:
            faults += look([p for p in _LIVE_PROGRAMS if p.session is session])
    if faults:
        pytest.fail("faults of ours in the logs:\n" + "\n".join(faults), pytrace=False)


# -- artifacts on failure ---------------------------------------------------------


def _save_artifacts(stem):
    out = _artifacts_dir()
    out.mkdir(parents=True, exist_ok=True)
    stem = re.sub(r"[^A-Za-z0-9_.-]+", "_", stem)
    for i, session in enumerate(_LIVE_SESSIONS):
        if session.display is not None:
            session.screenshot(out / f"{stem}-screen{i or ''}.png")
        for log in session.workdir.glob("*.log"):
            shutil.copy(log, out / f"{stem}-{log.name}")
    for program in _LIVE_PROGRAMS:
        (out / f"{stem}-{program.name}.stderr").write_text(program.stderr())


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        try:
            _save_artifacts(f"{item.module.__name__}-{item.name}-{report.when}")
        except Exception as e:  # never hide the test's own failure
            report.sections.append(("artifacts", f"could not save artifacts: {e!r}"))
