"""--help, --version and refused arguments: answered without a display and
without starting the program; the manual page names the same options."""

import os
import re
import subprocess
from pathlib import Path

import pytest

SOURCE_DIR = Path(__file__).resolve().parents[2]
BINARY = os.environ["GLOWDECK_BINARY"]
VERSION = re.search(r"^project\(\w+ VERSION ([0-9.]+)", (SOURCE_DIR / "CMakeLists.txt").read_text(),
                    re.M).group(1)
OPTIONS = ("-h", "--help", "-V", "--version")


def run(*args):
    # No display of any kind: the program proper would fail at once without one.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run([BINARY, *args], capture_output=True, text=True, env=env, timeout=20)


@pytest.mark.parametrize("option", ["--help", "-h"])
def test_help_prints_usage_keys_and_log(option):
    result = run(option)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.startswith("Usage: vexa-glowdeck [--help | --version]\n")
    for needle in [*OPTIONS, *(f"F{n}" for n in range(1, 7)), "standard error",
                   '"[vexa-glowdeck] "']:
        assert needle in result.stdout, needle


@pytest.mark.parametrize("option", ["--version", "-V"])
def test_version_prints_the_project_version(option):
    result = run(option)
    assert (result.returncode, result.stdout, result.stderr) == (0, f"vexa-glowdeck {VERSION}\n", "")


@pytest.mark.parametrize("args, error", [
    (["--bogus"], "unknown option '--bogus'"),
    (["-x"], "unknown option '-x'"),
    (["--HELP"], "unknown option '--HELP'"),
    (["notes.txt"], "unexpected argument 'notes.txt'"),
    (["--help", "--version"], "too many arguments"),
    (["--version", "extra"], "too many arguments"),
])
def test_other_arguments_are_refused_with_status_2(args, error):
    result = run(*args)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr.startswith(f"vexa-glowdeck: {error}"), result.stderr
    assert "Try 'vexa-glowdeck --help'" in result.stderr


def test_manual_page_names_the_options():
    page = (SOURCE_DIR / "debian/vexa-glowdeck.1").read_text().replace("\\-", "-")
    synopsis = page.split(".SH SYNOPSIS")[1].split(".SH")[0]
    assert "--help" in synopsis and "--version" in synopsis
    for option in OPTIONS:
        assert re.search(rf"(^|\s){re.escape(option)}\b", page.split(".SH OPTIONS")[1]), option
