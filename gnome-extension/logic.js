// The extension's logic, shared by the legacy (GNOME 43–44) and the module
// (GNOME 45+) forms, which each wrap it with their own imports: GLib, Gio,
// GObject, Clutter, Meta, Shell and Main are theirs.
//
// Only the program vexa-glowdeck may attach. While it is attached the
// extension tells it where the pointer is and which buttons are down, grabs
// F1–F6 and reports each press and release, and keeps the program's overlay
// window from taking clicks. While nothing is attached it does nothing at all.

const BUS_NAME = 'com.vexa.Glowdeck.Shell';
const OBJECT_PATH = '/com/vexa/Glowdeck/Shell';
const INTERFACE_XML = `
<node>
  <interface name="com.vexa.Glowdeck.Shell1">
    <method name="Attach">
      <arg type="as" name="taken" direction="out"/>
    </method>
    <method name="Detach"/>
    <method name="SetOverlay">
      <arg type="s" name="description" direction="in"/>
    </method>
    <signal name="Pointer">
      <arg type="i" name="x"/>
      <arg type="i" name="y"/>
      <arg type="u" name="buttons"/>
    </signal>
    <signal name="Focus">
      <arg type="i" name="pid"/>
    </signal>
    <signal name="Hotkey">
      <arg type="s" name="key"/>
      <arg type="b" name="pressed"/>
    </signal>
  </interface>
</node>`;
const PROGRAM = 'vexa-glowdeck';
const KEYS = ['F1', 'F2', 'F3', 'F4', 'F5', 'F6'];
const BUTTON_CHECK_MS = 16;
// The shell's button bits: left, then middle and right in Clutter's order.
const BUTTON_MASKS = [
    [1, 1 << 8],   // left
    [2, 1 << 9],   // middle
    [4, 1 << 10],  // right
];

// The shell's masks as the program reads them: bit 0 left, 1 middle, 2 right.
function buttonsOf(mods) {
    let buttons = 0;
    for (const [bit, mask] of BUTTON_MASKS) {
        if (mods & mask)
            buttons |= bit;
    }
    return buttons;
}

// The cursor tracker moved from the display to the backend in GNOME 48.
function cursorTracker() {
    if (global.backend && global.backend.get_cursor_tracker)
        return global.backend.get_cursor_tracker();
    return Meta.CursorTracker.get_for_display(global.display);
}

// The executable of the process behind a bus name, or null.
function executableOf(connection, sender) {
    try {
        const reply = connection.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus',
            'org.freedesktop.DBus', 'GetConnectionUnixProcessID',
            new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, 1000, null);
        const [pid] = reply.deepUnpack();
        return GLib.file_read_link(`/proc/${pid}/exe`);
    } catch (e) {
        return null;
    }
}

class GlowdeckShell {
    constructor() {
        this._ownerId = 0;
        this._exported = null;
        this._program = null;
        this._programWatch = 0;
        this._cursorId = 0;
        this._buttonTimer = 0;
        this._last = null;
        this._actions = new Map();
        this._acceleratorIds = [];
        this._held = new Set();
        this._modal = null;
        this._overlay = null;
        this._mapId = 0;
        this._focusId = 0;
        this._watched = new Map();
    }

    enable() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._exported.export(Gio.DBus.session, OBJECT_PATH);
        this._ownerId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        this._detach();
        if (this._ownerId)
            Gio.bus_unown_name(this._ownerId);
        this._ownerId = 0;
        if (this._exported)
            this._exported.unexport();
        this._exported = null;
    }

    // -- the D-Bus methods ------------------------------------------------

    AttachAsync(params, invocation) {
        const sender = invocation.get_sender();
        const executable = executableOf(invocation.get_connection(), sender);
        if (!executable || GLib.path_get_basename(executable) !== PROGRAM) {
            invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                `only ${PROGRAM} may attach`);
            return;
        }
        this._detach();
        const taken = this._attach(sender);
        invocation.return_value(new GLib.Variant('(as)', [taken]));
    }

    DetachAsync(params, invocation) {
        if (invocation.get_sender() === this._program)
            this._detach();
        invocation.return_value(null);
    }

    SetOverlayAsync(params, invocation) {
        if (invocation.get_sender() !== this._program) {
            invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                'attach first');
            return;
        }
        const [description] = params;
        this._forgetOverlay();
        this._overlay = description;
        this._applyOverlay();
        invocation.return_value(null);
    }

    // -- attaching ---------------------------------------------------------

    _attach(sender) {
        this._program = sender;
        this._programWatch = Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
            Gio.BusNameWatcherFlags.NONE, null, () => this._detach());
        this._cursorId = cursorTracker().connect('position-invalidated',
            () => this._sendPointer());
        this._buttonTimer = GLib.timeout_add(GLib.PRIORITY_DEFAULT, BUTTON_CHECK_MS, () => {
            this._sendPointer();
            return GLib.SOURCE_CONTINUE;
        });
        const taken = this._grabKeys();
        // Mutter makes new actors for a window now and then (a new surface,
        // the window mapped again): each is made click-through again.
        this._mapId = global.window_manager.connect('map',
            () => this._applyOverlay());
        // Which program has the keyboard: the program believes a focus claim
        // on the accessibility bus only from that program.
        this._focusId = global.display.connect('notify::focus-window', () => this._sendFocus());
        this._sendPointer();
        this._sendFocus();
        return taken;
    }

    _detach() {
        if (this._programWatch)
            Gio.bus_unwatch_name(this._programWatch);
        this._programWatch = 0;
        if (this._cursorId)
            cursorTracker().disconnect(this._cursorId);
        this._cursorId = 0;
        if (this._buttonTimer)
            GLib.source_remove(this._buttonTimer);
        this._buttonTimer = 0;
        if (this._mapId)
            global.window_manager.disconnect(this._mapId);
        this._mapId = 0;
        if (this._focusId)
            global.display.disconnect(this._focusId);
        this._focusId = 0;
        this._ungrabKeys();
        this._program = null;
        this._forgetOverlay();
        this._last = null;
    }

    // -- the pointer -------------------------------------------------------

    _sendPointer() {
        if (!this._program)
            return;
        const [x, y, mods] = global.get_pointer();
        const buttons = buttonsOf(mods);
        const last = this._last;
        if (last && last[0] === x && last[1] === y && last[2] === buttons)
            return;
        this._last = [x, y, buttons];
        this._emit('Pointer', new GLib.Variant('(iiu)', [x, y, buttons]));
    }

    _sendFocus() {
        const window = global.display.focus_window;
        const pid = window ? window.get_pid() : -1;
        this._emit('Focus', new GLib.Variant('(i)', [pid > 0 ? pid : -1]));
    }

    _emit(signal, parameters) {
        try {
            Gio.DBus.session.emit_signal(this._program, OBJECT_PATH,
                'com.vexa.Glowdeck.Shell1', signal, parameters);
        } catch (e) {
            // The program has gone; its name watch detaches.
        }
    }

    // -- F1–F6 -------------------------------------------------------------

    // Grabs F1–F6; returns the keys another binding holds.
    _grabKeys() {
        const taken = [];
        for (const key of KEYS) {
            const action = global.display.grab_accelerator(key, Meta.KeyBindingFlags.NONE);
            if (action === Meta.KeyBindingAction.NONE) {
                taken.push(key);
                continue;
            }
            this._actions.set(action, key);
            Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action),
                Shell.ActionMode.ALL);
        }
        this._acceleratorIds.push(global.display.connect('accelerator-activated',
            (display, action) => this._pressed(action)));
        if (GObject.signal_lookup('accelerator-deactivated', global.display.constructor.$gtype)) {
            this._acceleratorIds.push(global.display.connect('accelerator-deactivated',
                (display, action) => this._released(this._actions.get(action))));
        }
        return taken;
    }

    _ungrabKeys() {
        for (const id of this._acceleratorIds)
            global.display.disconnect(id);
        this._acceleratorIds = [];
        for (const action of this._actions.keys()) {
            global.display.ungrab_accelerator(action);
            Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action),
                Shell.ActionMode.NONE);
        }
        this._actions.clear();
        this._endModal();
        for (const key of this._held)
            this._emit('Hotkey', new GLib.Variant('(sb)', [key, false]));
        this._held.clear();
    }

    _pressed(action) {
        const key = this._actions.get(action);
        if (!key || this._held.has(key))
            return;  // not ours, or a held key's repeat
        this._held.add(key);
        this._emit('Hotkey', new GLib.Variant('(sb)', [key, true]));
        if (this._acceleratorIds.length < 2)
            this._watchRelease(key);
    }

    _released(key) {
        if (!key || !this._held.has(key))
            return;
        this._held.delete(key);
        this._emit('Hotkey', new GLib.Variant('(sb)', [key, false]));
    }

    // Before GNOME 47 the shell tells of no release: a modal grab on the
    // stage sees the key go up, and is given back at once.
    _watchRelease(key) {
        if (this._modal)
            return;
        const actor = global.stage;
        const grab = Main.pushModal(actor, {actionMode: Shell.ActionMode.ALL});
        const releaseId = actor.connect('key-release-event', (stage, event) => {
            const symbol = event.get_key_symbol();
            const name = KEYS.find(k => Clutter[`KEY_${k}`] === symbol);
            if (name && this._held.has(name)) {
                this._released(name);
                if (this._held.size === 0)
                    this._endModal();
            }
            return Clutter.EVENT_PROPAGATE;
        });
        this._modal = {actor, grab, releaseId};
    }

    _endModal() {
        if (!this._modal)
            return;
        const {actor, grab, releaseId} = this._modal;
        actor.disconnect(releaseId);
        Main.popModal(grab);
        this._modal = null;
    }

    // -- the overlay window ------------------------------------------------

    // The overlay takes no clicks: its empty input shape is not enough on
    // GNOME 43 to 44.1, where mutter forgets it after the first redraw. The
    // surface actor that takes the clicks is a child of the window actor,
    // made when Xwayland ties the window to its surface (after the map) and
    // made again when that changes: each child is made non-reactive as it
    // comes.
    _applyOverlay() {
        if (!this._overlay)
            return;
        for (const actor of global.get_window_actors()) {
            const window = actor.get_meta_window();
            // X11 windows are described by their id, maybe with a title after it.
            const description = window ? window.get_description() : '';
            if (description !== this._overlay && !description.startsWith(`${this._overlay} `))
                continue;
            actor.reactive = false;
            for (const child of actor.get_children())
                child.reactive = false;
            this._watchChildren(actor);
        }
    }

    _watchChildren(actor) {
        if (this._watched.has(actor))
            return;
        // Clutter's signal for a new child: actor-added on GNOME 43 to 45
        // (ClutterContainer), child-added from 46.
        const signal = ['child-added', 'actor-added'].find(name =>
            GObject.signal_lookup(name, actor.constructor.$gtype));
        if (!signal)
            return;
        const addedId = actor.connect(signal, (parent, child) => {
            child.reactive = false;
        });
        const destroyId = actor.connect('destroy', () => this._watched.delete(actor));
        this._watched.set(actor, [addedId, destroyId]);
    }

    _forgetOverlay() {
        for (const [actor, ids] of this._watched) {
            for (const id of ids)
                actor.disconnect(id);
        }
        this._watched.clear();
        this._overlay = null;
    }
}
