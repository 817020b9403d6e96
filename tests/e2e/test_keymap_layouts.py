"""The X11 input probe gives every key the virtual-key code of what it types
in the active layout, as Windows numbers keys: the key that types A is 0x41
on a French keyboard too (the US Q key), a key that types a US punctuation
mark is that mark's key, and every other key keeps its position's code
(digits, modifiers, the keypad, Cyrillic letters). Left and right modifiers
keep apart. A switch of layout, or of the active group, changes the codes
while the probe runs.

The probe also reports what went down and up again between two readings:
a key tapped or a button clicked with no delay at all.

A bare Xvfb (no window manager needed) and a small helper that prints what
the probe reads; keys are held down with XTest, one at a time.
"""

import ctypes
import os
import subprocess
import time
from pathlib import Path

import pytest
from Xlib import X, XK
from Xlib import display as xdisplay
from Xlib.ext import xtest

from harness.procs import Proc, wait_until

XK.load_keysym_group("cyrillic")
from harness.xsession import DISPLAY_RANGE, _connect, _display_free


def _probe_dump_path():
    value = os.environ.get("GLOWDECK_INPUT_PROBE_DUMP")
    if value:
        return Path(value)
    binary = os.environ.get("GLOWDECK_BINARY")
    build = Path(binary).parent if binary else Path(__file__).resolve().parents[2] / "build"
    return build / "host" / "tests" / "glowdeck_input_probe_dump"


@pytest.fixture(scope="module")
def x_display(tmp_path_factory):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    log = open(tmp_path_factory.mktemp("xvfb") / "xvfb.log", "ab")
    for n in DISPLAY_RANGE:
        if not _display_free(n):
            continue
        name = f":{n}"
        proc = Proc("Xvfb", ["Xvfb", name, "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                             "-noreset"], env, stdout=log, stderr=log)
        conn = wait_until(lambda: _connect(name) or not proc.running(), 15, "Xvfb to answer")
        if conn is True or not proc.running():
            proc.stop()
            continue  # lost a race for this number
        yield name, conn
        conn.close()
        proc.stop()
        return
    pytest.fail("no free X display")


def _codes(field):
    return set() if field == "-" else {int(code, 16) for code in field.split(",")}


class Probe:
    """The helper, kept running across layout changes like the sampler thread."""

    def __init__(self, display_name):
        path = _probe_dump_path()
        if not os.access(path, os.X_OK):
            pytest.fail(f"helper not built: {path}", pytrace=False)
        env = dict(os.environ, DISPLAY=display_name)
        self.proc = subprocess.Popen([str(path)], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)

    def read_all(self):
        """(pointer, keys down, keys that went down since the previous reading)."""
        self.proc.stdin.write("\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline().split()
        assert len(line) == 11 and line[0] == "pointer" and line[7] == "keys" and line[9] == "went", line
        pointer = tuple(int(v) for v in line[1:7])
        return pointer, _codes(line[8]), _codes(line[10])

    def read(self):
        """(pointer, keys down)."""
        return self.read_all()[:2]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)


@pytest.fixture(scope="module")
def probe(x_display):
    p = Probe(x_display[0])
    yield p
    p.close()


def set_layout(x_display, layout):
    subprocess.run(["setxkbmap", "-layout", layout], env=dict(os.environ, DISPLAY=x_display[0]),
                   check=True, timeout=30)
    # A fresh connection sees the new keysym table.
    return xdisplay.Display(x_display[0])


def codes_while_held(conn, probe, keysym_name):
    keysym = XK.string_to_keysym(keysym_name)
    keycode = conn.keysym_to_keycode(keysym)
    assert keycode, f"{keysym_name} is not on this layout"
    return codes_while_keycode_held(conn, probe, keycode)


def codes_while_keycode_held(conn, probe, keycode):
    xtest.fake_input(conn, X.KeyPress, keycode)
    conn.sync()
    try:
        return probe.read()[1]
    finally:
        xtest.fake_input(conn, X.KeyRelease, keycode)
        conn.sync()


# (layout, keysym as the layout prints it, virtual-key code in that layout)
LAYOUT_CASES = [
    ("us", "a", 0x41), ("us", "q", 0x51), ("us", "y", 0x59), ("us", "z", 0x5A),
    ("us", "m", 0x4D), ("us", "1", 0x31), ("us", "0", 0x30), ("us", "grave", 0xC0),
    ("us", "minus", 0xBD), ("us", "equal", 0xBB), ("us", "bracketleft", 0xDB),
    ("us", "bracketright", 0xDD), ("us", "backslash", 0xDC), ("us", "semicolon", 0xBA),
    ("us", "apostrophe", 0xDE), ("us", "comma", 0xBC), ("us", "period", 0xBE),
    ("us", "slash", 0xBF), ("us", "BackSpace", 0x08), ("us", "Tab", 0x09),
    ("us", "Return", 0x0D), ("us", "KP_Enter", 0x0D), ("us", "Caps_Lock", 0x14),
    ("us", "Escape", 0x1B), ("us", "space", 0x20), ("us", "Prior", 0x21), ("us", "Next", 0x22),
    ("us", "End", 0x23), ("us", "Home", 0x24), ("us", "Left", 0x25), ("us", "Up", 0x26),
    ("us", "Right", 0x27), ("us", "Down", 0x28), ("us", "Insert", 0x2D), ("us", "Delete", 0x2E),
    ("us", "Shift_L", 0xA0), ("us", "Shift_R", 0xA1), ("us", "Control_L", 0xA2),
    ("us", "Control_R", 0xA3), ("us", "Alt_L", 0xA4), ("us", "Alt_R", 0xA5),
    ("us", "Super_L", 0x5B), ("us", "Super_R", 0x5C), ("us", "F1", 0x70), ("us", "F6", 0x75),
    ("us", "F12", 0x7B), ("us", "KP_7", 0x67), ("us", "KP_0", 0x60), ("us", "KP_Add", 0x6B),
    ("us", "KP_Subtract", 0x6D), ("us", "KP_Multiply", 0x6A), ("us", "KP_Divide", 0x6F),
    ("us", "KP_Delete", 0x6E), ("us", "KP_Equal", 0x92), ("us", "Num_Lock", 0x90),
    # German: the keys that type z and y are Z and Y; ß and ö keep their
    # positions' codes.
    ("de", "z", 0x5A), ("de", "y", 0x59), ("de", "a", 0x41), ("de", "ssharp", 0xBD),
    ("de", "odiaeresis", 0xBA), ("de", "less", 0xE2),
    # French AZERTY: letters by what they type, the comma where US has M,
    # and the digit row stays digits.
    ("fr", "a", 0x41), ("fr", "q", 0x51), ("fr", "z", 0x5A), ("fr", "w", 0x57),
    ("fr", "m", 0x4D), ("fr", "comma", 0xBC), ("fr", "ampersand", 0x31), ("fr", "Shift_R", 0xA1),
    # Russian: Cyrillic letters keep their positions' codes.
    ("ru", "Cyrillic_shorti", 0x51), ("ru", "Cyrillic_ef", 0x41),
]


@pytest.mark.parametrize("layout", ["us", "de", "fr", "ru"])
def test_keys_give_the_code_of_what_they_type(x_display, probe, layout):
    conn = set_layout(x_display, layout)
    try:
        for case_layout, keysym, vk in LAYOUT_CASES:
            if case_layout != layout:
                continue
            assert codes_while_held(conn, probe, keysym) == {vk}, (layout, keysym, hex(vk))
    finally:
        conn.close()


def _lock_group(display_name, group):
    """Switches the active group as a layout switcher does (XkbLockGroup)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display_name.encode())
    assert dpy, "no display for the group switch"
    try:
        assert x11.XkbLockGroup(dpy, 0x100, group)  # XkbUseCoreKbd
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)


def test_a_group_switch_changes_the_codes_while_the_probe_runs(x_display, probe):
    conn = set_layout(x_display, "us,fr")
    # The key at the US Q position, whatever it types.
    q_key = conn.keysym_to_keycode(XK.string_to_keysym("q"))

    def held_code():
        return codes_while_keycode_held(conn, probe, q_key)

    try:
        assert held_code() == {0x51}
        _lock_group(x_display[0], 1)
        assert wait_until(lambda: held_code() == {0x41}, 5, "the French group's A"), held_code()
        _lock_group(x_display[0], 0)
        assert wait_until(lambda: held_code() == {0x51}, 5, "the US group's Q")
    finally:
        _lock_group(x_display[0], 0)
        conn.close()


def test_keys_held_together_and_the_pointer(x_display, probe):
    conn = set_layout(x_display, "us")
    try:
        held = [conn.keysym_to_keycode(XK.string_to_keysym(k)) for k in ("Shift_L", "Shift_R", "c")]
        for keycode in held:
            xtest.fake_input(conn, X.KeyPress, keycode)
        xtest.fake_input(conn, X.MotionNotify, x=321, y=123)
        xtest.fake_input(conn, X.ButtonPress, 1)
        xtest.fake_input(conn, X.ButtonPress, 3)
        conn.sync()
        pointer, keys = probe.read()
        for keycode in held:
            xtest.fake_input(conn, X.KeyRelease, keycode)
        xtest.fake_input(conn, X.ButtonRelease, 1)
        xtest.fake_input(conn, X.ButtonRelease, 3)
        conn.sync()
        assert keys == {0xA0, 0xA1, 0x43}
        assert pointer == (1, 321, 123, 1, 1, 0)
        assert probe.read() == ((1, 321, 123, 0, 0, 0), set())
    finally:
        conn.close()


def _tap(conn, key=None, button=None, times=1):
    """Presses and releases in one burst, with no delay between them."""
    for _ in range(times):
        if key:
            xtest.fake_input(conn, X.KeyPress, key)
            xtest.fake_input(conn, X.KeyRelease, key)
        if button:
            xtest.fake_input(conn, X.ButtonPress, button)
            xtest.fake_input(conn, X.ButtonRelease, button)
    conn.sync()


def test_taps_and_clicks_between_two_readings(x_display, probe):
    conn = set_layout(x_display, "us")
    a = conn.keysym_to_keycode(XK.string_to_keysym("a"))
    try:
        probe.read_all()  # the probe listens from its first reading on
        for trial in range(5):
            _tap(conn, key=a, button=1)
            pointer, keys, went = probe.read_all()
            assert (keys, went, pointer[3:]) == (set(), {0x41}, (1, 0, 0)), trial
            pointer, keys, went = probe.read_all()  # reported once
            assert (keys, went, pointer[3:]) == (set(), set(), (0, 0, 0)), trial
        # Two taps of one key between two readings are one key that went down.
        _tap(conn, key=a, times=2)
        assert probe.read_all()[2] == {0x41}
    finally:
        conn.close()


def test_a_held_key_went_down_once_and_again_when_pressed_anew(x_display, probe):
    conn = set_layout(x_display, "us")
    a = conn.keysym_to_keycode(XK.string_to_keysym("a"))
    try:
        probe.read_all()
        xtest.fake_input(conn, X.KeyPress, a)
        conn.sync()
        assert probe.read_all()[1:] == ({0x41}, {0x41})
        time.sleep(0.9)  # past the server's auto-repeat delay (660 ms)
        assert probe.read_all()[1:] == ({0x41}, set())
        # Released and pressed again between two readings: down at both, and new.
        xtest.fake_input(conn, X.KeyRelease, a)
        xtest.fake_input(conn, X.KeyPress, a)
        conn.sync()
        assert probe.read_all()[1:] == ({0x41}, {0x41})
    finally:
        xtest.fake_input(conn, X.KeyRelease, a)
        conn.sync()
        conn.close()


def test_a_click_goes_through_the_button_map(x_display, probe):
    conn = set_layout(x_display, "us")
    original = conn.get_pointer_mapping()
    swapped = list(original)
    swapped[0], swapped[2] = original[2], original[0]  # left-handed
    try:
        probe.read_all()
        assert conn.set_pointer_mapping(swapped) == X.MappingSuccess
        conn.sync()
        _tap(conn, button=1)  # the physical first button, now the right one
        assert probe.read_all()[0][3:] == (0, 1, 0)
    finally:
        conn.set_pointer_mapping(original)
        conn.sync()
        conn.close()
