"""Drives password_form_app.py, a window with a plain text field above a
password field, in a test session."""

import os
import sys
from pathlib import Path

from .procs import Proc, wait_until

APP = Path(__file__).with_name("password_form_app.py")


class PasswordForm:
    def __init__(self, session, toolkit="gtk3"):
        self.session = session
        self.log = session.workdir / f"password-form-{toolkit}.out"
        self._stdin_r, stdin_w = os.pipe()
        self.proc = Proc("password-form", [sys.executable, str(APP), toolkit], session.env,
                         stdout=open(self.log, "wb"), stderr=open(f"{self.log}.err", "wb"),
                         stdin=self._stdin_r)
        self._stdin = os.fdopen(stdin_w, "w", buffering=1)
        self._focus_count = 0
        wait_until(lambda: "active" in self._lines(), 30, "the password form to be active")

    def _lines(self):
        try:
            return Path(self.log).read_text().splitlines()
        except FileNotFoundError:
            return []

    def focus(self, field, timeout=10.0):
        """Moves the focus into `field` and returns once the form says it has it."""
        self._focus_count += 1
        expected = f"focus {self._focus_count} {field}"
        self._stdin.write(f"{self._focus_count} {field}\n")
        wait_until(lambda: expected in self._lines(), timeout, f"the form to report {expected!r}",
                   interval=0.002)

    def close(self):
        try:
            self._stdin.close()
        except OSError:
            pass
        os.close(self._stdin_r)
        self.proc.stop()
