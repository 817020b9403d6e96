"""KWin's fake input device (org_kde_kwin_fake_input), spoken straight on the
Wayland socket: a headless KWin has no input devices, and this one device
gives the seat both its pointer and its keyboard.

KWin offers the interface only to granted clients: kwin_session.py grants it
to this interpreter (a desktop entry on KWin 5.27, KWin's test switch on 6). The device lives as long as the connection: closing it
takes the seat's keyboard, and with it the focus, away.
"""

import struct
import subprocess
import threading
import time

from .wayland_wire import Connection, WaylandError, fixed, string

BTN_LEFT, BTN_RIGHT, BTN_MIDDLE = 0x110, 0x111, 0x112

# evdev codes (linux/input-event-codes.h) by the keysym names wtype takes.
_ROWS = {16: "qwertyuiop", 30: "asdfghjkl", 44: "zxcvbnm"}
KEYS = {letter: first + i for first, row in _ROWS.items() for i, letter in enumerate(row)}
KEYS.update({str((i + 1) % 10): 2 + i for i in range(10)})
KEYS.update({f"F{n}": 58 + n for n in range(1, 11)}, F11=87, F12=88)
KEYS.update(Escape=1, minus=12, equal=13, BackSpace=14, Tab=15, bracketleft=26, bracketright=27,
            Return=28, Control_L=29, semicolon=39, apostrophe=40, grave=41, Shift_L=42,
            backslash=43, comma=51, period=52, slash=53, Shift_R=54, Alt_L=56, space=57,
            Caps_Lock=58, Control_R=97, Alt_R=100, Home=102, Up=103, Prior=104, Page_Up=104,
            Left=105, Right=106, End=107, Down=108, Next=109, Page_Down=109, Insert=110,
            Delete=111, Super_L=125, Super_R=126)
KEY_LEFTSHIFT = KEYS["Shift_L"]

# Characters for type_text, as (shifted, keysym name) on the US layout KWin starts with.
_PUNCTUATION = {"-": "minus", "=": "equal", "[": "bracketleft", "]": "bracketright",
                ";": "semicolon", "'": "apostrophe", "`": "grave", "\\": "backslash",
                ",": "comma", ".": "period", "/": "slash", " ": "space", "\n": "Return",
                "\t": "Tab"}
_SHIFTED = dict(zip('!@#$%^&*()_+{}:"~|<>?', "1234567890-=[];'`\\,./"))


def key_code(name):
    """The evdev code of a wtype key name ("F2", "a", "Return")."""
    try:
        return KEYS[name]
    except KeyError:
        raise ValueError(f"no evdev code known for the key {name!r}") from None


def _char_key(char):
    if char.isascii() and char.isupper():
        return True, char.lower()
    if char in _SHIFTED:
        return True, _PUNCTUATION.get(_SHIFTED[char], _SHIFTED[char])
    return False, _PUNCTUATION.get(char, char)


class KeyHold:
    """A key held in the background; wait() returns once it is released."""

    def __init__(self, timer):
        self._timer = timer

    def wait(self, timeout=None):
        self._timer.join(timeout)
        if self._timer.is_alive():
            raise subprocess.TimeoutExpired("key hold", timeout)
        return 0


class FakeInput:
    def __init__(self, runtime_dir, display, timeout=10.0):
        self.conn = Connection(runtime_dir, display, timeout)
        try:
            self.device, version = self.conn.bind("org_kde_kwin_fake_input", 4)
        except WaylandError as e:
            raise WaylandError(f"{e} (KWin did not grant it to this interpreter)") from None
        if version < 4:
            raise WaylandError(f"KWin offers fake input version {version}, without keys")
        self.conn.send(self.device, 0, string("Glowdeck end-to-end tests")
                       + string("drives the test desktop"))  # authenticate
        self.sync()
        self._holds = []

    def sync(self):
        """Waits until KWin has handled every request sent so far."""
        self.conn.sync()

    def _request(self, opcode, body):
        with self.conn.lock:
            self.conn.send(self.device, opcode, body)
            self.conn.sync()

    # -- pointer (the names of wayland_pointer.VirtualPointer) -------------

    def move(self, x, y):
        self._request(9, fixed(x) + fixed(y))  # pointer_motion_absolute

    def button(self, code, down):
        self._request(2, struct.pack("=II", code, 1 if down else 0))

    def click(self, x, y, hold=0.1):
        self.move(x, y)
        time.sleep(0.05)
        self.button(BTN_LEFT, True)
        time.sleep(hold)
        self.button(BTN_LEFT, False)

    # -- keyboard --------------------------------------------------------

    def key(self, code, down):
        self._request(10, struct.pack("=II", code, 1 if down else 0))  # keyboard_key

    def tap(self, name, hold=0.02):
        code = key_code(name)
        self.key(code, True)
        time.sleep(hold)
        self.key(code, False)

    def hold(self, name, seconds):
        """Presses `name` now and releases it `seconds` later, in the background."""
        code = key_code(name)
        self.key(code, True)
        timer = threading.Timer(seconds, self.key, (code, False))
        timer.daemon = True
        timer.start()
        self._holds.append(timer)
        return KeyHold(timer)

    def type_text(self, text, delay=0.06):
        """Types `text` key by key (US layout), `delay` seconds apart."""
        for char in text:
            shifted, name = _char_key(char)
            code = key_code(name)
            if shifted:
                self.key(KEY_LEFTSHIFT, True)
            self.key(code, True)
            self.key(code, False)
            if shifted:
                self.key(KEY_LEFTSHIFT, False)
            time.sleep(delay)

    def close(self):
        for timer in self._holds:
            timer.cancel()
        self.conn.close()
