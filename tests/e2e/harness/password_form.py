"""Drives password_form_app.py, a window with a plain text field above a
password field, in a test session."""

import os
import sys
from pathlib import Path

from .a11y import FocusAnnouncements
from .procs import Proc, stop_fed_process, wait_until

APP = Path(__file__).with_name("password_form_app.py")


class PasswordForm:
    _started = 0  # each form of a session answers in a file of its own

    def __init__(self, session, toolkit="gtk3", extra_env=None):
        """`extra_env` adds to the session's environment (GDK_BACKEND=x11: an
        Xwayland window on a Wayland desktop)."""
        self.session = session
        PasswordForm._started += 1
        self.log = session.workdir / f"password-form-{toolkit}-{PasswordForm._started}.out"
        self._stdin_r, stdin_w = os.pipe()
        # GTK 4's GL renderer would spend both cores of a machine without a GPU
        # on its start-up, delaying the overlay's frames.
        env = dict(session.env, GSK_RENDERER="cairo", **(extra_env or {}))
        self.proc = Proc("password-form", [sys.executable, str(APP), toolkit], env,
                         stdout=open(self.log, "wb"), stderr=open(f"{self.log}.err", "wb"),
                         stdin=self._stdin_r)
        self._stdin = os.fdopen(stdin_w, "w", buffering=1)
        self._focus_count = 0
        self._announcements = FocusAnnouncements(session.a11y_address)
        wait_until(lambda: self._said("active"), 30, "the password form to be active")

    def _said(self, text):
        try:
            lines = Path(self.log).read_text().splitlines()
        except FileNotFoundError:
            return False
        return any(line.startswith(text) for line in lines)

    def focus(self, field, timeout=10.0, announced=True):
        """Moves the focus into `field`.

        Returns as soon as the form says the field has the focus and, when it
        moved, the toolkit has announced the change on the accessibility bus
        (GTK 4 sends its announcements from a thread of its own, so they can
        come after the form's word). With `announced` false it does not wait
        for the announcement (a stalled bus passes it on only later).
        """
        self._focus_count += 1
        moved = f"focus {self._focus_count} {field}"
        before = self._announcements.gained()
        self._stdin.write(f"{self._focus_count} {field}\n")

        def done():
            return (self._said(f"{moved} already")
                    or (self._said(moved) and (not announced or self._announcements.gained() > before)))

        wait_until(done, timeout, f"the form to report {moved!r} and announce it", interval=0.001)

    def announced_gains(self):
        """How many focus gains the bus has passed on so far."""
        return self._announcements.gained()

    def close(self):
        self._announcements.close()
        stop_fed_process(self.proc, self._stdin, self._stdin_r)
