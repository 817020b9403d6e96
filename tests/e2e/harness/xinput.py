"""Synthetic input through the XTEST extension (what xdotool uses), in-process.

Sending the events from the test's own connection avoids one subprocess per
event, which keeps the timing of drags predictable on a loaded machine.
"""

import time

from Xlib import X, XK
from Xlib.ext import xtest

XK.load_keysym_group("xkb")  # ISO_Level3_Shift (AltGr) and the other XKB keysyms

BUTTONS = {"left": 1, "middle": 2, "right": 3}


class Input:
    def __init__(self, display):
        self.display = display

    def _keycode(self, name):
        keysym = XK.string_to_keysym(name)
        if keysym == 0 and len(name) == 1:
            keysym = ord(name)
        code = self.display.keysym_to_keycode(keysym)
        if not code:
            raise ValueError(f"no keycode for key {name!r}")
        return code

    def _send(self, event, detail, **kw):
        xtest.fake_input(self.display, event, detail, **kw)
        self.display.sync()

    def move(self, x, y):
        self._send(X.MotionNotify, 0, x=int(x), y=int(y))

    def down(self, button="left"):
        self._send(X.ButtonPress, BUTTONS[button])

    def up(self, button="left"):
        self._send(X.ButtonRelease, BUTTONS[button])

    def click(self, x, y, button="left", hold=0.1):
        """Moves there, presses and releases; the hold spans several 16 ms pointer samples."""
        self.move(x, y)
        time.sleep(0.05)
        self.down(button)
        time.sleep(hold)
        self.up(button)

    def key_down(self, name):
        self._send(X.KeyPress, self._keycode(name))

    def key_up(self, name):
        self._send(X.KeyRelease, self._keycode(name))

    def tap(self, *names, hold=0.12):
        """Presses the keys in order, holds them together, releases in reverse.

        The hold spans several 33 ms keyboard samples, so the program sees the
        keys down together, as a person's chord.
        """
        for name in names:
            self.key_down(name)
        time.sleep(hold)
        for name in reversed(names):
            self.key_up(name)

    def quick_tap(self, name):
        """Presses and releases the key in one burst, with no delay between them."""
        code = self._keycode(name)
        xtest.fake_input(self.display, X.KeyPress, code)
        xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()

    def quick_click(self, button="left"):
        """Presses and releases the button in one burst, with no delay between them."""
        xtest.fake_input(self.display, X.ButtonPress, BUTTONS[button])
        xtest.fake_input(self.display, X.ButtonRelease, BUTTONS[button])
        self.display.sync()

    def drag(self, points, button="left", step_s=0.02, settle_s=0.1):
        """Presses at the first point, moves through the rest, releases at the last."""
        self.move(*points[0])
        time.sleep(settle_s)
        self.down(button)
        time.sleep(settle_s)
        for x, y in points[1:]:
            self.move(x, y)
            time.sleep(step_s)
        time.sleep(settle_s)
        self.up(button)


def line(p0, p1, steps):
    """Points from p0 to p1 inclusive, evenly spaced."""
    (x0, y0), (x1, y1) = p0, p1
    return [(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps)) for i in range(steps + 1)]
