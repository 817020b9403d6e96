"""--help, --version, the input reader's switch and refused arguments: answered
without a display and without starting the program; the manual page names the
same options."""

import os
import re
import subprocess
from pathlib import Path

import pytest

SOURCE_DIR = Path(__file__).resolve().parents[2]
BINARY = os.environ["GLOWDECK_BINARY"]
VERSION = re.search(r"^project\(\w+ VERSION ([0-9.]+)", (SOURCE_DIR / "CMakeLists.txt").read_text(),
                    re.M).group(1)
OPTIONS = ("-h", "--help", "-V", "--version", "--input-reader=on|off")


def run(*args, config_home=None):
    # No display of any kind: the program proper would fail at once without one.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    if config_home is not None:
        env["XDG_CONFIG_HOME"] = str(config_home)
    return subprocess.run([BINARY, *args], capture_output=True, text=True, env=env, timeout=20)


@pytest.mark.parametrize("option", ["--help", "-h"])
def test_help_prints_usage_keys_and_log(option):
    result = run(option)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.startswith(
        "Usage: vexa-glowdeck [--help | --version | --input-reader=on|off]\n")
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
    (["--input-reader"], "'--input-reader': the input reader is switched with"),
    (["--input-reader=maybe"], "'--input-reader=maybe': the input reader is switched with"),
    (["--input-reader=off", "--input-reader=on"], "too many arguments"),
])
def test_other_arguments_are_refused_with_status_2(args, error):
    result = run(*args)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr.startswith(f"vexa-glowdeck: {error}"), result.stderr
    assert "Try 'vexa-glowdeck --help'" in result.stderr


def test_the_input_reader_switch_is_its_file_and_nothing_else_runs(tmp_path):
    switch = tmp_path / "com.vexa.glowdeck" / "input-reader"
    off = run("--input-reader=off", config_home=tmp_path)
    assert (off.returncode, off.stderr) == (0, "")
    assert off.stdout == f"The input reader was off already (no {switch}).\n"
    on = run("--input-reader=on", config_home=tmp_path)
    assert (on.returncode, on.stderr) == (0, "")
    assert on.stdout.startswith(f"The input reader is on ({switch})"), on.stdout
    assert switch.is_file()
    off = run("--input-reader=off", config_home=tmp_path)
    assert (off.returncode, off.stdout, off.stderr) == (
        0, f"The input reader is off: removed {switch}.\n", "")
    assert not switch.exists() and switch.parent.is_dir()


def test_a_switch_that_cannot_be_removed_is_an_error_and_stays(tmp_path):
    switch = tmp_path / "com.vexa.glowdeck" / "input-reader"
    (switch / "kept").mkdir(parents=True)
    result = run("--input-reader=off", config_home=tmp_path)
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr.startswith(
        f"vexa-glowdeck: cannot switch the input reader off: cannot remove {switch}: "), result.stderr
    assert switch.is_dir()


def test_manual_page_names_the_options():
    page = (SOURCE_DIR / "debian/vexa-glowdeck.1").read_text().replace("\\-", "-")
    synopsis = page.split(".SH SYNOPSIS")[1].split(".SH")[0]
    assert "--help" in synopsis and "--version" in synopsis and "--input-reader=on|off" in synopsis
    for option in OPTIONS:
        assert re.search(rf"(^|\s){re.escape(option)}\b", page.split(".SH OPTIONS")[1]), option
