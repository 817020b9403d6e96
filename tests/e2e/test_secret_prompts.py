"""Keys typed at a secret prompt make no chips, whatever the prompt's toolkit:
a terminal at a password prompt (sudo, getpass), a program that asks for
secrets (GnuPG's PIN entry, ssh's askpass), a screen locker. Keys typed into
the same terminal at an ordinary line or in a full-screen program show.

The program cannot reach an accessibility bus here, so password fields play
no part: what hides the keys is the terminal's line discipline and the table
of secret-prompt programs.
"""

import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from harness.chips import AWAY, ROW_Y, chip_row, wait_row, wait_row_gone
from harness.procs import Proc, wait_until
from harness.secret_prompts import (SUDOER, X11_SSH_ASKPASS, Xterm, at_prompt, ensure_sudoer,
                                    line_editing, processes_named, pty_local_modes,
                                    viewable_windows_of)

NO_A11Y_BUS = {"AT_SPI_BUS_ADDRESS": "unix:path=/nonexistent/at-spi-bus"}
# A chip is drawn within about two frames of its key and stays visible for
# more than a second, so watching this long after the last key sees any chip
# that was ever made for it.
WATCH_S = 1.5
SECRET = ["s", "e", "c", "r", "e", "t"]
PYTHON = "/usr/bin/python3"
TERMINAL_PROMPT = r"secret prompts: a terminal of xterm is at a password prompt"
PROMPT_ENDED = r"secret prompts: the terminal's password prompt has ended"
PROGRAM_GONE = r"secret prompts: .* no longer holds the keyboard"
GETPASS = [PYTHON, "-c", "import getpass; getpass.getpass('Passphrase: ')"]
TMUX = ["tmux", "-L", "glowdeck-e2e", "-f", "/dev/null"]
SECOND_TAB = Path(__file__).resolve().parent / "harness" / "second_pty_prompt.py"


@pytest.fixture(scope="module")
def app(launcher, xsession):
    program = launcher.start(extra_env=NO_A11Y_BUS)
    xsession.input.move(*AWAY)
    return program.wait_overlay_drawing((960, ROW_Y))


def assert_no_chip_for(screen, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        row = chip_row(screen, 80)
        assert row is None, f"a chip showed at x {row} {what}"
        time.sleep(0.005)


def type_secret(keys):
    for key in SECRET:
        keys.tap(key, hold=0.05)


def log_count(app, pattern):
    return sum(1 for line in app.log_lines() if re.search(pattern, line))


def wait_new_log(app, pattern, count, timeout=5):
    wait_until(lambda: log_count(app, pattern) > count, timeout,
               lambda: f"a new log line {pattern!r}:\n{app.stderr()[-2000:]}")


def settle():
    """Keys read in the keyboard cycle in which a prompt's end is seen count as
    typed at it; the sampler looks every 33 ms."""
    time.sleep(0.1)


@pytest.mark.parametrize("case", ["sudo", "getpass", "tmux pane", "shell line", "vim"])
def test_terminal_keys_hide_at_a_password_prompt_and_show_elsewhere(app, xsession, case):
    screen, keys = xsession.screen, xsession.input
    if case == "sudo" and not ensure_sudoer():
        pytest.skip("sudo asks a password only of another user; making one needs root")
    command, user, ready, shows = {
        "sudo": (["sudo", "-k", "true"], SUDOER, at_prompt, False),
        "getpass": (GETPASS, None, at_prompt, False),
        # The pane's terminal belongs to tmux's server, which is no descendant.
        "tmux pane": ([*TMUX, "new-session", *GETPASS], None, None, False),
        "shell line": (["bash", "--norc", "--noprofile", "-i"], None, line_editing, True),
        "vim": (["vim", "-u", "NONE", "-N"], None, line_editing, True),
    }[case]
    wait_row_gone(screen)
    starts = log_count(app, TERMINAL_PROMPT)
    xterm = Xterm(xsession, command, user)
    try:
        xterm.wait_focused()
        if ready:
            xterm.wait_modes(ready, f"{case} to wait for input")
        else:
            wait_until(lambda: any(at_prompt(m) for server in processes_named("tmux: server")
                                   for m in pty_local_modes(server).values()), 15,
                       "the tmux pane's prompt")
        type_secret(keys)
        if shows:
            wait_row(screen)
        else:
            assert_no_chip_for(screen, WATCH_S, f"for a secret typed at the {case} prompt")
            assert log_count(app, TERMINAL_PROMPT) == starts + 1, app.stderr()
    finally:
        xterm.stop()
        if case == "tmux pane":
            subprocess.run([*TMUX, "kill-server"], check=False, capture_output=True)


def test_one_tab_at_a_prompt_hides_the_keys_of_every_tab_until_it_ends(app, xsession):
    screen, keys = xsession.screen, xsession.input
    wait_row_gone(screen)
    ended = log_count(app, PROMPT_ENDED)
    shell = f"{PYTHON} {SECOND_TAB} & exec bash --norc --noprofile -i"
    xterm = Xterm(xsession, ["bash", "--norc", "--noprofile", "-c", shell])
    try:
        xterm.wait_focused()
        xterm.wait_modes(at_prompt, "the second terminal's prompt")
        xterm.wait_modes(line_editing, "the shell to wait for a line")
        type_secret(keys)  # into the shell: the other tab is at a prompt
        assert_no_chip_for(screen, WATCH_S, "while another tab of the terminal is at a prompt")

        helper = wait_until(lambda: [p for p in _descendant_pids(xterm.pid())
                                     if SECOND_TAB.name in _cmdline(p)], 5, "the second tab")
        for pid in helper:
            subprocess.run(["kill", "-USR1", str(pid)], check=False)
        wait_until(lambda: not any(at_prompt(m) for m in _modes(xterm)), 5, "the prompt to end")
        wait_new_log(app, PROMPT_ENDED, ended)
        settle()
        keys.tap("k")
        wait_row(screen)
    finally:
        xterm.stop()


def _descendant_pids(pid):
    from harness.secret_prompts import descendants
    return descendants(pid)


def _cmdline(pid):
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode()
    except OSError:
        return ""


def _modes(xterm):
    from harness.secret_prompts import pty_local_modes
    return pty_local_modes(xterm.pid()).values()


@pytest.mark.parametrize("prompt", ["pinentry-gtk-2", "x11-ssh-askpass"])
def test_keys_typed_into_a_program_that_asks_for_secrets_make_no_chip(app, xsession, prompt):
    screen, keys = xsession.screen, xsession.input
    wait_row_gone(screen)
    gone = log_count(app, PROGRAM_GONE)
    log = open(xsession.workdir / f"{prompt}.log", "ab")
    if prompt == "pinentry-gtk-2":
        proc = Proc(prompt, ["pinentry-gtk-2"], xsession.env, stdin=subprocess.PIPE, stdout=log,
                    stderr=log)
        proc.popen.stdin.write(b"SETDESC Unlock the test key\nGETPIN\n")
        proc.popen.stdin.flush()
    else:
        proc = Proc(prompt, [X11_SSH_ASKPASS, "Passphrase for the test key:"], xsession.env,
                    stdout=log, stderr=log)
    try:
        wait_until(lambda: viewable_windows_of(xsession, proc.pid), 15, f"{prompt}'s window")
        time.sleep(0.3)  # its keyboard grab follows the window
        type_secret(keys)
        assert_no_chip_for(screen, WATCH_S, f"for a secret typed into {prompt}")
        assert any(re.search(r"secret prompts: .* holds the keyboard", line)
                   for line in app.log_lines()), app.stderr()
    finally:
        proc.stop()
        log.close()
    # Once it has gone, keys show again.
    wait_new_log(app, PROGRAM_GONE, gone)
    settle()
    keys.tap("k")
    wait_row(screen)


def test_a_password_typed_into_a_screen_locker_never_shows_even_after_it_ends(app, xsession):
    screen, keys = xsession.screen, xsession.input
    wait_row_gone(screen)
    gone = log_count(app, PROGRAM_GONE)
    log = open(xsession.workdir / "i3lock.log", "ab")
    locker = Proc("i3lock", ["i3lock", "--nofork", "--color", "203040"], xsession.env, stdout=log,
                  stderr=log)
    try:
        wait_until(lambda: viewable_windows_of(xsession, locker.pid), 15, "the locker's window")
        time.sleep(0.3)  # its grab follows the window
        type_secret(keys)
        keys.tap("Return", hold=0.05)
    finally:
        # Unlocked at once: a chip made while it covered the screen would
        # still be fading when it goes.
        locker.stop()
        log.close()
    wait_until(lambda: not viewable_windows_of(xsession, locker.pid), 5, "the locker to go")
    assert_no_chip_for(screen, WATCH_S, "after the screen locker went")
    assert log_count(app, r"secret prompts: i3lock, a program that asks for secrets"), app.stderr()
    wait_new_log(app, PROGRAM_GONE, gone)
    settle()
    keys.tap("k")
    wait_row(screen)
