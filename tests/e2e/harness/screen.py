"""Reading what is on screen, pixel by pixel.

Under picom the applications' windows are redirected off screen and picom
paints the composited picture into the composite overlay window, which is
part of the screen's framebuffer. XGetImage on the root window (ZPixmap, all
planes) reads that framebuffer, so it returns the composited pixels, exactly
what `import -window root` saves: a half-transparent black window over the
#2060c0 background reads back as (16, 48, 96) from both. Without a
compositor the same call would show no translucency at all, which is why
every session here runs picom.
"""

import subprocess

from Xlib import X

from .procs import wait_until


def near(colour, expected, tol):
    """True when every channel of `colour` is within `tol` of `expected`."""
    return all(abs(a - b) <= tol for a, b in zip(colour, expected))


def scale(colour, factor):
    return tuple(round(c * factor) for c in colour)


def hex_rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i : i + 2], 16) for i in (0, 2, 4))


class Region:
    """A rectangle of screen pixels read in one request."""

    def __init__(self, x, y, width, height, data, bytes_per_line):
        self.x, self.y, self.width, self.height = x, y, width, height
        self._data = data
        self._stride = bytes_per_line

    def at(self, x, y):
        """RGB of the screen pixel (x, y), in screen coordinates."""
        i = (y - self.y) * self._stride + (x - self.x) * 4
        b, g, r = self._data[i], self._data[i + 1], self._data[i + 2]
        return (r, g, b)

    def pixels(self):
        for yy in range(self.y, self.y + self.height):
            for xx in range(self.x, self.x + self.width):
                yield xx, yy, self.at(xx, yy)

    def count(self, predicate, step=1):
        """Pixels satisfying `predicate`, over every `step`-th pixel in each direction."""
        return sum(1 for yy in range(self.y, self.y + self.height, step)
                   for xx in range(self.x, self.x + self.width, step) if predicate(self.at(xx, yy)))


class Screen:
    def __init__(self, display):
        self.display = display
        self.root = display.screen().root
        geometry = self.root.get_geometry()
        self.width, self.height = geometry.width, geometry.height
        formats = {f.depth: f.bits_per_pixel for f in display.display.info.pixmap_formats}
        assert display.screen().root_depth == 24 and formats.get(24) == 32, "expects a 24-bit, 32 bpp screen"
        assert display.display.info.image_byte_order == X.LSBFirst, "expects LSB-first images"

    def region(self, x, y, width, height):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + width), min(self.height, y + height)
        image = self.root.get_image(x0, y0, x1 - x0, y1 - y0, X.ZPixmap, 0xFFFFFFFF)
        return Region(x0, y0, x1 - x0, y1 - y0, image.data, (x1 - x0) * 4)

    def pixel(self, x, y):
        return self.region(x, y, 1, 1).at(x, y)

    def wait_pixel(self, x, y, expected, tol=6, timeout=10.0):
        """Waits until the pixel at (x, y) is within `tol` of `expected`; returns it."""
        seen = []

        def check():
            colour = self.pixel(x, y)
            seen[:] = [colour]
            return colour if near(colour, expected, tol) else None

        return wait_until(check, timeout, lambda: f"pixel ({x},{y}) ~ {expected} +-{tol}, last seen {seen}")

    def wait_region(self, x, y, width, height, predicate, what, timeout=10.0):
        """Waits until `predicate(region)` holds for the rectangle; returns the region."""

        def check():
            region = self.region(x, y, width, height)
            return region if predicate(region) else None

        return wait_until(check, timeout, what)

    def save(self, path, env):
        """Saves the whole composited screen as PNG (ImageMagick's import)."""
        subprocess.run(["import", "-window", "root", str(path)], env=env, check=False, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def cursor(self):
        """The pointer's current image (size, hot spot, pixels), to tell cursor shapes apart."""
        if not getattr(self, "_xfixes", False):
            self.display.xfixes_query_version()
            self._xfixes = True
        image = self.display.xfixes_get_cursor_image(self.root)
        return (image.width, image.height, image.xhot, image.yhot, tuple(image.cursor_image))
