"""Child processes in their own process groups, and polling without sleeps.

Every helper process (X server, window manager, the program with its web
processes) starts in a new session, so one signal to its process group ends
it together with whatever it spawned, even when a test fails half-way.
"""

import os
import signal
import subprocess
import time


class WaitTimeout(AssertionError):
    """A polled condition did not come true in time (a test failure)."""


def wait_until(condition, timeout, what, interval=0.05):
    """Polls `condition` until it returns something truthy and returns that.

    Raises WaitTimeout with `what` (a text, or a callable giving one at the
    time of failure, so it can show the last value seen).
    """
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = condition()
        if last:
            return last
        if time.monotonic() >= deadline:
            text = what() if callable(what) else what
            raise WaitTimeout(f"timed out after {timeout:g} s waiting for {text}")
        time.sleep(interval)


class Proc:
    """A child process started in its own process group."""

    def __init__(self, name, argv, env, stdout=None, stderr=None, cwd=None, stdin=None,
                 pass_fds=()):
        self.name = name
        self.argv = argv
        self.popen = subprocess.Popen(
            argv,
            env=env,
            cwd=cwd,
            stdin=stdin if stdin is not None else subprocess.DEVNULL,
            stdout=stdout if stdout is not None else subprocess.DEVNULL,
            stderr=stderr if stderr is not None else subprocess.DEVNULL,
            start_new_session=True,
            pass_fds=pass_fds,
        )
        self.pid = self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def returncode(self):
        return self.popen.poll()

    def wait(self, timeout):
        """Waits for the process to end; returns its exit code or None on time-out."""
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, grace=3.0):
        """Ends the whole process group: TERM, then KILL after `grace` seconds.

        The group is signalled even when the leader has already exited, so
        helpers it left behind (web processes) do not outlive the test.
        """
        for sig, wait_s in ((signal.SIGTERM, grace), (signal.SIGKILL, 2.0)):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                break
            except PermissionError:
                break
            deadline = time.monotonic() + wait_s
            while time.monotonic() < deadline:
                self.popen.poll()
                if not _group_alive(self.pid):
                    return
                time.sleep(0.05)
        self.popen.poll()


def _group_alive(pgid):
    try:
        os.killpg(pgid, 0)
    except (ProcessLookupError, PermissionError):
        return False
    # A zombie leader keeps the group "alive" until reaped; poll() reaps it.
    return True


def group_runs(pgid, executable):
    """Whether a process of the group runs `executable` (one that a launcher left there)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.getpgid(int(entry)) == pgid and os.readlink(f"/proc/{entry}/exe") == executable:
                return True
        except OSError:  # ended meanwhile, or a zombie without an executable
            continue
    return False


def kill_pid(pid, grace=2.0):
    """Ends one process that daemonised itself (its id was reported to us)."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)


def stop_fed_process(proc, stdin, stdin_read_end):
    """Stops a helper that reads commands on a pipe of ours, closing both ends."""
    try:
        stdin.close()
    except OSError:
        pass
    os.close(stdin_read_end)
    proc.stop()
