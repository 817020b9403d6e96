"""An ordinary application window that records the clicks it receives.

Used to show that a click on the overlay reaches the window beneath it. It
is a normal window managed by openbox (not override-redirect), so the
always-on-top overlay stays above it as it would above any application.
"""

from Xlib import X, Xutil, display as xdisplay

from .procs import wait_until

TARGET_TITLE = "glowdeck-e2e-click-target"
TARGET_RGB = (0x30, 0xA0, 0x40)


class ClickTarget:
    def __init__(self, display_name, x, y, width, height):
        self.display = xdisplay.Display(display_name)
        screen = self.display.screen()
        pixel = (TARGET_RGB[0] << 16) | (TARGET_RGB[1] << 8) | TARGET_RGB[2]
        self.window = screen.root.create_window(
            x, y, width, height, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
            background_pixel=pixel,
            event_mask=X.ButtonPressMask | X.ButtonReleaseMask | X.StructureNotifyMask | X.ExposureMask)
        self.window.set_wm_name(TARGET_TITLE)
        self.window.change_property(self.display.intern_atom("_NET_WM_NAME"),
                                    self.display.intern_atom("UTF8_STRING"), 8, TARGET_TITLE.encode())
        self.window.set_wm_normal_hints(flags=Xutil.USPosition | Xutil.USSize | Xutil.PPosition | Xutil.PSize,
                                        x=x, y=y, width=width, height=height)
        self.window.set_wm_class("click-target", "GlowdeckE2E")
        self.presses = []
        self._mapped = False
        self.window.map()
        self.display.sync()
        wait_until(self._poll_mapped, 10, "the click target to be mapped")

    def _pump(self):
        while self.display.pending_events():
            e = self.display.next_event()
            if e.type == X.ButtonPress:
                self.presses.append((e.detail, e.root_x, e.root_y))
            elif e.type == X.MapNotify:
                self._mapped = True

    def _poll_mapped(self):
        self._pump()
        return self._mapped

    def mark(self):
        """The number of presses so far; pass it to wait_press or presses_since."""
        self._pump()
        return len(self.presses)

    def wait_press(self, since, timeout=5.0):
        """Waits for a press after `since`; returns (button, root x, root y)."""

        def check():
            self._pump()
            return self.presses[since] if len(self.presses) > since else None

        return wait_until(check, timeout, "a button press on the window beneath the overlay")

    def presses_since(self, since):
        self._pump()
        return self.presses[since:]

    def close(self):
        try:
            self.window.destroy()
            self.display.close()
        except Exception:  # the server may be gone already
            pass
