"""Real secret prompts for the secret-prompt tests: xterm running a command
(as another user if asked), the line states of a terminal's pseudo-terminals
read the way the program reads them, and the windows of a process.
"""

import os
import pwd
import subprocess
import termios

from Xlib import X, error
from Xlib.ext import res

from .procs import Proc, wait_until

# An unprivileged member of the sudo group: sudo asks such a user for a password.
SUDOER = "glowdeck-sudoer"
SUDOER_PASSWORD = "glowdeck-e2e-not-secret"
X11_SSH_ASKPASS = "/usr/libexec/ssh-askpass/x11-ssh-askpass"
FIRST_PTY_MAJOR, PTY_MAJORS = 136, 8


def ensure_sudoer():
    """Makes the sudo user when missing; False when this process may not (not root)."""
    if os.geteuid() != 0:
        return False
    try:
        pwd.getpwnam(SUDOER)
    except KeyError:
        subprocess.run(["useradd", "--no-create-home", "--shell", "/bin/bash", "--groups", "sudo",
                        SUDOER], check=True)
    subprocess.run(["chpasswd"], input=f"{SUDOER}:{SUDOER_PASSWORD}\n", text=True, check=True)
    return True


def _stat(pid):
    """(parent, controlling terminal) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), int(fields[4])


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = _stat(int(entry))
            if stat:
                children.setdefault(stat[0], []).append(int(entry))
    out, pending = [], [pid]
    while pending:
        for child in children.get(pending.pop(), []):
            out.append(child)
            pending.append(child)
    return out


def processes_named(name):
    """Processes whose command name (as the kernel keeps it) is `name`."""
    out = []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and open(f"/proc/{entry}/comm").read().strip() == name:
                out.append(int(entry))
        except OSError:
            continue
    return out


def pty_local_modes(pid):
    """{pts path: local modes (c_lflag)} of the terminals of `pid`'s descendants."""
    modes = {}
    for child in descendants(pid):
        stat = _stat(child)
        if not stat or not stat[1]:
            continue
        major, minor = os.major(stat[1]), os.minor(stat[1])
        if not FIRST_PTY_MAJOR <= major < FIRST_PTY_MAJOR + PTY_MAJORS:
            continue
        path = f"/dev/pts/{(major - FIRST_PTY_MAJOR) * 256 + minor}"
        try:
            fd = os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError:
            continue
        try:
            modes[path] = termios.tcgetattr(fd)[3]
        finally:
            os.close(fd)
    return modes


def at_prompt(lflag):
    return not lflag & termios.ECHO and bool(lflag & termios.ICANON)


def line_editing(lflag):
    return not lflag & termios.ECHO and not lflag & termios.ICANON


def client_pid(display, window):
    try:
        reply = display.res_query_client_ids([{"client": window.id, "mask": res.LocalClientPIDMask}])
    except error.XError:
        return None
    # Only the process was asked for, so every value is one.
    for value in reply.ids:
        if value.value:
            return value.value[0]
    return None


def viewable_windows_of(session, pid):
    """Viewable windows, top-level or inside a frame, whose client is process `pid`."""
    root = session.display.screen().root
    found = []

    def walk(window, depth):
        try:
            children = window.query_tree().children
        except error.XError:
            return
        for child in children:
            try:
                viewable = child.get_attributes().map_state == X.IsViewable
            except error.XError:
                continue
            if viewable and client_pid(session.display, child) == pid:
                found.append(child)
            elif depth < 2:
                walk(child, depth + 1)

    walk(root, 0)
    return found


def focus_pid(session):
    focus = session.display.get_input_focus().focus
    if isinstance(focus, int):
        return None
    return client_pid(session.display, focus)


class Xterm:
    """xterm running `command` in its pseudo-terminal; as `user` when given."""

    def __init__(self, session, command, user=None):
        argv = ["xterm", "-e", *command]
        if user:
            argv = ["runuser", "-u", user, "--", *argv]
        self.session = session
        self.log = open(session.workdir / "xterm.log", "ab")
        self.proc = Proc("xterm", argv, session.env, stdout=self.log, stderr=self.log)

    def pid(self):
        """xterm's own process (under runuser when another user's)."""
        def find():
            if os.path.basename(os.readlink(f"/proc/{self.proc.pid}/exe")) == "xterm":
                return self.proc.pid
            return next((p for p in descendants(self.proc.pid)
                         if os.path.basename(os.readlink(f"/proc/{p}/exe")) == "xterm"), None)
        return wait_until(find, 10, "xterm to run")

    def wait_focused(self):
        pid = self.pid()
        wait_until(lambda: focus_pid(self.session) == pid, 15, "xterm to have the keyboard focus")

    def wait_modes(self, condition, what, timeout=15):
        pid = self.pid()
        wait_until(lambda: any(condition(m) for m in pty_local_modes(pid).values()), timeout,
                   lambda: f"{what} (the terminals' modes: {pty_local_modes(pid)})")

    def stop(self):
        self.proc.stop()
        self.log.close()


# A prompt that reads a line with echo off, as sudo and ssh do.
GETPASS = "/usr/bin/python3 -c 'import getpass; getpass.getpass()'"


def wayland_terminal_at_prompt(screen, log_name):
    """sakura (a GTK 3 terminal, native on Wayland) at a password prompt,
    once its pseudo-terminal says so; `stop()` it when done."""
    log = open(screen.workdir / log_name, "ab")
    terminal = Proc("sakura", ["sakura", "-x", GETPASS], dict(screen.env, GDK_BACKEND="wayland"),
                    stdout=log, stderr=log)
    log.close()  # the terminal holds its own copy
    try:
        wait_until(lambda: any(at_prompt(m) for m in pty_local_modes(terminal.pid).values()), 30,
                   "the terminal's password prompt")
    except BaseException:
        terminal.stop()
        raise
    return terminal
