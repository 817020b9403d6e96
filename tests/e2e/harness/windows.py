"""Finding top-level windows and reading their state through python-xlib."""

from Xlib import X, error
from Xlib.protocol import event as xevent


class Windows:
    def __init__(self, display):
        self.display = display
        self.root = display.screen().root
        self._atoms = {}

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.display.intern_atom(name)
        return self._atoms[name]

    def title(self, window):
        try:
            prop = window.get_full_property(self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"))
            if prop is not None:
                return prop.value.decode("utf-8", "replace")
            name = window.get_wm_name()
            return name.decode("latin-1") if isinstance(name, bytes) else name
        except error.XError:
            return None

    def _walk(self, window):
        try:
            children = window.query_tree().children
        except error.XError:
            return
        for child in children:
            yield child
            yield from self._walk(child)

    def find(self, title):
        """Client windows (frame or not, mapped or not) whose title is exactly `title`."""
        return [w for w in self._walk(self.root) if self.title(w) == title]

    def find_one(self, title):
        found = self.find(title)
        return found[0] if len(found) == 1 else None

    def exists(self, window):
        try:
            window.get_geometry()
            return True
        except error.XError:
            return False

    def viewable(self, window):
        try:
            return window.get_attributes().map_state == X.IsViewable
        except error.XError:
            return False

    def mapped_state(self, window):
        """'viewable', 'unmapped', 'unviewable' or 'gone'."""
        try:
            state = window.get_attributes().map_state
        except error.XError:
            return "gone"
        return {X.IsViewable: "viewable", X.IsUnmapped: "unmapped", X.IsUnviewable: "unviewable"}[state]

    def geometry(self, window):
        """(x, y, width, height) of the window's area in root coordinates (as xwininfo reports)."""
        g = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        return (-origin.x, -origin.y, g.width, g.height)

    def active(self):
        prop = self.root.get_full_property(self.atom("_NET_ACTIVE_WINDOW"), X.AnyPropertyType)
        return prop.value[0] if prop is not None and len(prop.value) else 0

    def stacking(self):
        """Managed client window ids, bottom to top, as the window manager reports them."""
        prop = self.root.get_full_property(self.atom("_NET_CLIENT_LIST_STACKING"), X.AnyPropertyType)
        return list(prop.value) if prop is not None else []

    def selection_owner(self, name):
        """The window owning the selection, or None."""
        owner = self.display.get_selection_owner(self.atom(name))
        return None if isinstance(owner, int) else owner

    def request_close(self, window):
        """Asks the window manager to close the window, as a title-bar close button does."""
        data = [X.CurrentTime, 2, 0, 0, 0]  # source indication 2: a pager or user action
        message = xevent.ClientMessage(window=window, client_type=self.atom("_NET_CLOSE_WINDOW"),
                                       data=(32, data))
        self.root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.display.sync()

    def find_embedded(self, container):
        """Windows inside `container` that carry _XEMBED_INFO (tray icons)."""
        found = []
        for w in self._walk(container):
            try:
                if w.get_full_property(self.atom("_XEMBED_INFO"), X.AnyPropertyType) is not None:
                    found.append(w)
            except error.XError:
                pass
        return found

    def top_level_by_class(self, cls):
        out = []
        for w in self._walk(self.root):
            try:
                wm_class = w.get_wm_class()
            except error.XError:
                continue
            if wm_class and cls in wm_class:
                out.append(w)
        return out

    def override_redirect_popups(self):
        """Viewable override-redirect children of the root (menus, tooltips)."""
        out = []
        for w in self.root.query_tree().children:
            try:
                a = w.get_attributes()
            except error.XError:
                continue
            if a.override_redirect and a.map_state == X.IsViewable:
                out.append(w)
        return out

