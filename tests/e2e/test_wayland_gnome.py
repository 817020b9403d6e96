"""On GNOME under Wayland (headless gnome-shell 43) with the program's own
shell extension installed as the package installs it and turned on: the
program attaches to it, F1 turns the dim off and on again (press and
release come from the extension), and SIGTERM ends the run with status 0.
"""

import os
import signal
from pathlib import Path

import pytest

from harness.gnome_session import start_on_gnome
from harness.wayland_target import is_dimmed, start_target

EXTENSION = Path(os.environ.get("GLOWDECK_BINARY", "build/vexa-glowdeck")).parent / \
    "gnome-extension" / "legacy"
UUID = "glowdeck@vexa.com"
GNOME = {"extensions": [str(EXTENSION)], "enabled": [UUID]}
PROBE = (640, 400)
FAR = (1220, 660)


@pytest.fixture(scope="module")
def target(gnome):
    proc, clicks, (probe, far) = start_target(gnome, PROBE, FAR)
    yield {"clicks": clicks, "probe": probe, "far": far}
    proc.stop()


@pytest.fixture(scope="module")
def app(gnome_launcher, target):
    program = start_on_gnome(gnome_launcher)
    program.wait_log(r"GNOME Shell extension attached")
    return program


def test_f1_turns_the_dim_off_and_on_twice(app, gnome, target):
    gnome.pointer.move(*PROBE)
    gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim")
    # A second round needs the first release: without it the next press
    # would count as the key still held.
    for _ in range(2):
        gnome.tap("F1")
        # The window beneath may lose its focused look while the shell sees the
        # key go up: undimmed is all that is asked.
        gnome.wait_pixel(*FAR, lambda c: all(v >= 0.85 * u for v, u in zip(c, target["far"])),
                         "no dim after F1")
        gnome.tap("F1")
        gnome.wait_pixel(*FAR, is_dimmed(target["far"]), "the dim after F1 again")


def test_sigterm_ends_the_run_with_status_0(app):
    os.kill(app.proc.pid, signal.SIGTERM)
    assert app.wait_exit(timeout=20) == 0, app.stderr()[-2000:]
