"""The X server that a KWin 6 test desktop shows its outputs on, and where its
frames are read.

KWin 6 composites with OpenGL only on a DRM render node; without one (a
container, a machine without a GPU) it composites with QPainter, and its
screenshot effect, the only owner of org.kde.KWin.ScreenShot2, does not load.
Its X11 windowed backend still shows each output as a window of an X server,
so KWin runs on an Xvfb of its own here: the output windows are laid side by
side as KWin lays out its outputs, and the screen below them is the desktop
as KWin composites it. The screen has one row more than the outputs, where
the X pointer is parked: KWin follows the X pointer over its windows, and the
tests' fake input device alone moves KWin's pointer.
"""

import os
import time

from Xlib import X

from .procs import Proc, wait_until
from .xsession import DISPLAY_RANGE, _connect, _display_free


class HostDisplay:
    def __init__(self, workdir, width, height, outputs):
        self.width, self.height, self.outputs = width, height, outputs
        self.proc = None
        self.conn = None
        self.name = None
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for n in DISPLAY_RANGE:
            if not _display_free(n):
                continue
            log = open(workdir / "kwin-host-xvfb.log", "ab")
            proc = Proc("kwin-host-xvfb", ["Xvfb", f":{n}", "-screen", "0",
                                           f"{width * outputs}x{height + 1}x24", "-nolisten",
                                           "tcp", "-noreset"], env, stdout=log, stderr=log)
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and proc.running() and self.conn is None:
                self.conn = _connect(f":{n}")
                if self.conn is None:
                    time.sleep(0.05)
            if self.conn is None:
                proc.stop()
                continue  # lost a race for this display number: the next one
            self.proc, self.name = proc, f":{n}"
            self.root = self.conn.screen().root
            self.root.warp_pointer(0, height)
            self.conn.sync()
            return
        raise RuntimeError(f"no free X display in :{DISPLAY_RANGE.start}..:{DISPLAY_RANGE.stop - 1}")

    def arrange(self, kwin_running):
        """Lays KWin's output windows side by side, the first output leftmost
        (KWin makes its windows in output order, and X ids grow)."""
        def output_windows():
            kwin_running()
            windows = []
            for child in self.root.query_tree().children:
                geometry = child.get_geometry()
                if (child.get_attributes().map_state == X.IsViewable
                        and (geometry.width, geometry.height) == (self.width, self.height)):
                    windows.append(child)
            return windows if len(windows) == self.outputs else None

        windows = wait_until(output_windows, 30, f"KWin's {self.outputs} output windows")
        for i, window in enumerate(sorted(windows, key=lambda w: w.id)):
            window.configure(x=i * self.width, y=0)
        self.conn.sync()

    def image(self):
        """The outputs' pixels: B, G, R, X bytes, one row after another."""
        width = self.width * self.outputs
        reply = self.root.get_image(0, 0, width, self.height, X.ZPixmap, 0xFFFFFFFF)
        return reply.data, width, self.height, width * 4

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None
        if self.proc is not None:
            self.proc.stop()
            self.proc = None
