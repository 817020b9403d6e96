// The extension's logic, shared by the legacy (GNOME 43–44) and the module
// (GNOME 45+) forms, which each wrap it with their own imports: GLib, Gio,
// GObject, Clutter, Meta, Shell, Main and KeyboardManager are theirs.
//
// Only the program vexa-glowdeck may attach, one copy at a time, and only
// its own window is made click-through. The executable the extension was
// installed with comes first: any other holder gives way to it. A caller
// refused because another holds the door is told that holder's process and
// executable, and every copy hears `Free` when the holder lets go. Every method answers, a fault as a
// D-Bus error. While the program is attached the extension tells it where
// the pointer is, which buttons are down and which keyboard layout is
// active, grabs F1–F6 and reports each
// press and release (and Escape while F2 or F3 is held), and keeps the
// program's overlay window from taking clicks. While nothing is attached it
// does nothing at all.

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
      <arg type="b" name="takes_pointer" direction="in"/>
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
    <signal name="Layout">
      <arg type="u" name="index"/>
    </signal>
    <signal name="Free"/>
    <signal name="Displaced">
      <arg type="u" name="pid"/>
      <arg type="s" name="executable"/>
    </signal>
  </interface>
</node>`;
const PROGRAM = 'vexa-glowdeck';
// Refused because another copy holds the door: the program waits for `Free`.
const HELD_ERROR = 'com.vexa.Glowdeck.Shell1.Error.Held';
const KEYS = ['F1', 'F2', 'F3', 'F4', 'F5', 'F6'];
const BUTTON_CHECK_MS = 16;
// The shell's button bits: left 0x100, but right 0x200 and middle 0x400,
// the reverse of X11's numbering.
const BUTTON_MASKS = [
    [1, 1 << 8],   // left
    [2, 1 << 10],  // middle
    [4, 1 << 9],   // right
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

// The backend: global's from GNOME 44 on, Meta's before.
function backend() {
    return global.backend ?? Meta.get_backend();
}

// The cursor tracker moved from the display to the backend in GNOME 48.
function cursorTracker() {
    if (global.backend && global.backend.get_cursor_tracker)
        return global.backend.get_cursor_tracker();
    return Meta.CursorTracker.get_for_display(global.display);
}

// Has the shell find the actor under the pointer again now, not only at the
// pointer's next move. The stage's repick_device is what 43 to 50 offer; its
// seat comes from the stage's context where the default backend has gone.
function repickPointer() {
    if (typeof global.stage.repick_device !== 'function')
        return;
    const backend = typeof global.stage.get_context === 'function'
        ? global.stage.get_context().get_backend() : Clutter.get_default_backend();
    const pointer = backend ? backend.get_default_seat().get_pointer() : null;
    if (pointer)
        global.stage.repick_device(pointer);
}

// Runs one D-Bus method: whatever fails on the way is answered as an error
// with its text, so no caller waits for a reply that never comes.
function answer(invocation, method, body) {
    try {
        body();
    } catch (e) {
        logError(e, `Glowdeck: ${method}`);
        invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed',
            `${method} failed in the Glowdeck extension: ${e}`);
    }
}

// The process behind a bus name, or 0.
function processOf(connection, sender) {
    try {
        const reply = connection.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus',
            'org.freedesktop.DBus', 'GetConnectionUnixProcessID',
            new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, 1000, null);
        return reply.deepUnpack()[0];
    } catch (e) {
        return 0;
    }
}

// What a path leads to (links followed), or null.
function fileOf(path) {
    try {
        const info = Gio.File.new_for_path(path).query_info(
            'unix::device,unix::inode,unix::uid,time::modified,standard::size',
            Gio.FileQueryInfoFlags.NONE, null);
        return {
            device: info.get_attribute_uint32('unix::device'),
            inode: info.get_attribute_uint64('unix::inode'),
            uid: info.get_attribute_uint32('unix::uid'),
            stamp: `${info.get_attribute_uint64('time::modified')}:${info.get_size()}`,
        };
    } catch (e) {
        return null;
    }
}

// Every build of the program carries the name of this interface; another
// executable given the program's name does not.
const MARK = new TextEncoder().encode('com.vexa.Glowdeck.Shell1');
const carriesMarkCache = new Map();

// Whether `needle` occurs in `bytes`; anchored on its rarest kind of byte
// in an executable, an upper-case letter, so that the native indexOf does
// most of the work.
function containsBytes(bytes, needle) {
    let anchor = needle.findIndex(byte => byte >= 0x41 && byte <= 0x5a);
    if (anchor < 0)
        anchor = 0;
    for (let at = bytes.indexOf(needle[anchor], anchor); at >= 0;
        at = bytes.indexOf(needle[anchor], at + 1)) {
        const start = at - anchor;
        let i = 0;
        while (i < needle.length && bytes[start + i] === needle[i])
            i++;
        if (i === needle.length)
            return true;
    }
    return false;
}

function carriesMark(path, file) {
    const key = `${file.device}:${file.inode}:${file.stamp}`;
    if (carriesMarkCache.has(key))
        return carriesMarkCache.get(key);
    let found = false;
    try {
        const [, bytes] = GLib.file_get_contents(path);
        found = containsBytes(bytes, MARK);
    } catch (e) {
        found = false;
    }
    carriesMarkCache.set(key, found);
    return found;
}

// The program installed beside the extension: <prefix>/bin/vexa-glowdeck
// for an extension in <prefix>/share/gnome-shell/extensions/<uuid> (the
// package's in /usr, a user's install in ~/.local); null elsewhere.
function installedProgramOf(extensionPath) {
    const match = /^(.*)\/share\/gnome-shell\/extensions\/[^/]+\/?$/.exec(extensionPath ?? '');
    return match ? `${match[1]}/bin/${PROGRAM}` : null;
}

// The executable a process runs, as its link reads ("(deleted)" once replaced).
function executableOf(pid) {
    try {
        return GLib.file_read_link(`/proc/${pid}/exe`);
    } catch (e) {
        return '?';
    }
}

// Whether the process runs the very file `path` names.
function runs(pid, path) {
    if (!path)
        return false;
    const wanted = fileOf(path);
    const running = fileOf(`/proc/${pid}/exe`);
    return Boolean(wanted && running && wanted.device === running.device &&
        wanted.inode === running.inode);
}

// Why a process may not attach, or null when it may: it runs outside any
// sandbox (its root is the shell's; a sandboxed program's executable would
// be looked up inside the sandbox) and its executable is the program's, as
// installed (root's) or built by the shell's user.
function refusalOf(pid) {
    if (!pid)
        return 'the caller\'s process is unknown';
    const root = fileOf(`/proc/${pid}/root`);
    const shellRoot = fileOf('/proc/self/root');
    if (!root || !shellRoot || root.device !== shellRoot.device || root.inode !== shellRoot.inode)
        return 'the caller runs in a sandbox';
    let name = null;
    try {
        name = GLib.path_get_basename(GLib.file_read_link(`/proc/${pid}/exe`));
    } catch (e) {
        return 'the caller\'s executable is unknown';
    }
    const executable = fileOf(`/proc/${pid}/exe`);
    if (name !== PROGRAM || !executable)
        return `only ${PROGRAM} may attach`;
    if (executable.uid !== 0 && executable.uid !== Gio.Credentials.new().get_unix_user())
        return 'the caller\'s executable belongs to another user';
    if (!carriesMark(`/proc/${pid}/exe`, executable))
        return `only ${PROGRAM} may attach: the caller's executable is another program`;
    return null;
}

class GlowdeckShell {
    // `extensionPath`: the extension's own folder, which tells the program
    // it was installed with.
    constructor(extensionPath) {
        this._installedProgram = installedProgramOf(extensionPath);
        this._ownerId = 0;
        this._exported = null;
        this._program = null;
        this._programPid = 0;
        this._programExecutable = '';
        this._programInstalled = false;
        this._programWatch = 0;
        this._cursorId = 0;
        this._buttonTimer = 0;
        this._last = null;
        this._actions = new Map();
        this._acceleratorIds = [];
        this._held = new Set();
        this._keys = null;
        this._overlay = null;
        this._mapId = 0;
        this._focusId = 0;
        this._watched = new Map();
        this._overlayTakesPointer = false;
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
        answer(invocation, 'Attach', () => {
            const sender = invocation.get_sender();
            const pid = processOf(invocation.get_connection(), sender);
            const refusal = refusalOf(pid);
            if (refusal) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied', refusal);
                return;
            }
            // One program at a time: a second copy would leave the first
            // without its keys and pointer, unaware. Only the installed
            // program takes the door from a holder that is not it, which is
            // told so.
            const installed = runs(pid, this._installedProgram);
            if (this._program && this._program !== sender) {
                if (this._programInstalled || !installed) {
                    invocation.return_dbus_error(HELD_ERROR,
                        `another ${PROGRAM} holds the extension: process ${this._programPid} ` +
                        `(${this._programExecutable})`);
                    return;
                }
                const displaced = this._program;
                this._detach();
                this._emitTo(displaced, 'Displaced',
                    new GLib.Variant('(us)', [pid, executableOf(pid)]));
            }
            this._detach();
            this._programInstalled = installed;
            let taken;
            try {
                taken = this._attach(sender, pid);
            } catch (e) {
                this._detach();  // nothing half-attached stays
                throw e;
            }
            invocation.return_value(new GLib.Variant('(as)', [taken]));
        });
    }

    DetachAsync(params, invocation) {
        answer(invocation, 'Detach', () => {
            if (invocation.get_sender() === this._program)
                this._letGo();
            invocation.return_value(null);
        });
    }

    SetOverlayAsync(params, invocation) {
        answer(invocation, 'SetOverlay', () => {
            if (invocation.get_sender() !== this._program) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                    'attach first');
                return;
            }
            const [description, takesPointer] = params;
            if (this._overlayWindows(description).some(window => window.get_pid() !== this._programPid)) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                    'the window is not the caller\'s');
                return;
            }
            if (description !== this._overlay)
                this._forgetOverlay();
            this._overlay = description;
            this._overlayTakesPointer = takesPointer;
            this._applyOverlay();
            invocation.return_value(null);
        });
    }

    // -- attaching ---------------------------------------------------------

    _attach(sender, pid) {
        this._program = sender;
        this._programPid = pid;
        this._programExecutable = executableOf(pid);
        this._programWatch = Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
            Gio.BusNameWatcherFlags.NONE, null, () => this._letGo());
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
        this._watchLayout();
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
        if (this._layoutId)
            backend().disconnect(this._layoutId);
        this._layoutId = 0;
        this._ungrabKeys();
        this._program = null;
        this._programPid = 0;
        this._programExecutable = '';
        this._programInstalled = false;
        this._forgetOverlay();
        this._last = null;
    }

    // The holder has gone or detached: every copy waiting for the door hears.
    _letGo() {
        const held = this._program !== null;
        this._detach();
        if (held)
            this._emitTo(null, 'Free', null);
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

    // Which of the input sources' layouts is active labels the keys. Not
    // every shell offers the backend's group to scripts, nor its signal: the
    // program then takes the first layout, and the extension works on.
    _watchLayout() {
        const meta = backend();
        try {
            this._layoutId = meta.connect('keymap-layout-group-changed',
                (_backend, index) => this._sendLayout(index));
        } catch (e) {
            this._layoutId = 0;
        }
        if (typeof meta.get_keymap_layout_group === 'function') {
            this._sendLayout(meta.get_keymap_layout_group());
            return;
        }
        // GNOME 43 keeps it in the shell's keyboard manager alone.
        const current = KeyboardManager.getKeyboardManager().currentLayout;
        if (current && Number.isInteger(current.groupIndex))
            this._sendLayout(current.groupIndex);
    }

    _sendLayout(index) {
        this._emit('Layout', new GLib.Variant('(u)', [index]));
    }

    _emit(signal, parameters) {
        if (this._program)  // never broadcast what only the program may hear
            this._emitTo(this._program, signal, parameters);
    }

    // To one bus name, or to every listener for null.
    _emitTo(destination, signal, parameters) {
        try {
            Gio.DBus.session.emit_signal(destination, OBJECT_PATH,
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
        this._releaseAll();
    }

    _pressed(action) {
        const key = this._actions.get(action);
        if (!key || this._held.has(key))
            return;  // not ours, or a held key's repeat
        this._held.add(key);
        this._emit('Hotkey', new GLib.Variant('(sb)', [key, true]));
        this._takeKeys();
    }

    _released(key) {
        if (!key || !this._held.has(key))
            return;
        this._held.delete(key);
        this._emit('Hotkey', new GLib.Variant('(sb)', [key, false]));
        if (this._held.size === 0)
            this._giveKeysBack();
    }

    _releaseAll() {
        for (const key of [...this._held])
            this._released(key);
        this._giveKeysBack();
    }

    // While one of our keys is down the keyboard goes to an actor of ours:
    // it sees the key go up (GNOME 43 to 46 tell of no release), and Escape
    // while F2 or F3 is held, which on other desktops the overlay gets as it
    // draws. A key focus off the stage keeps keys from the application
    // windows only; the pointer still reaches the overlay, as a modal grab
    // would not let it.
    _takeKeys() {
        if (this._keys)
            return;
        const actor = new Clutter.Actor({reactive: true, width: 0, height: 0});
        Main.layoutManager.uiGroup.add_child(actor);
        const previous = global.stage.get_key_focus();
        actor.connect('key-press-event', (source, event) => {
            const symbol = event.get_key_symbol();
            if (symbol === Clutter.KEY_Escape && (this._held.has('F2') || this._held.has('F3')))
                this._emit('Hotkey', new GLib.Variant('(sb)', ['Escape', true]));
            return Clutter.EVENT_STOP;
        });
        actor.connect('key-release-event', (source, event) => {
            const symbol = event.get_key_symbol();
            this._released(KEYS.find(k => Clutter[`KEY_${k}`] === symbol));
            return Clutter.EVENT_STOP;
        });
        // Should the shell take the keyboard elsewhere, the release would
        // never come: the keys count as let go, so the overlay does not keep
        // the pointer.
        const focusOutId = actor.connect('key-focus-out', () => this._releaseAll());
        this._keys = {actor, previous, focusOutId};
        global.stage.set_key_focus(actor);
    }

    _giveKeysBack() {
        if (!this._keys)
            return;
        const {actor, previous, focusOutId} = this._keys;
        this._keys = null;
        actor.disconnect(focusOutId);
        if (global.stage.get_key_focus() === actor) {
            // The actor that had the keyboard may be gone by now.
            const keep = previous && previous !== global.stage && previous.get_stage();
            global.stage.set_key_focus(keep ? previous : null);
        }
        actor.destroy();
    }

    // -- the overlay window ------------------------------------------------

    // The overlay takes no clicks but while the program says it takes the
    // pointer (drawing): its empty input shape is not enough on GNOME 43 to
    // 44.1, where mutter forgets it after the first redraw. The surface actor
    // that takes the clicks is a child of the window actor, made when
    // Xwayland ties the window to its surface (after the map) and made again
    // when that changes: each child follows as it comes.
    _applyOverlay() {
        if (!this._overlay)
            return;
        // Only the program's own window: no other is made to lose its clicks.
        for (const window of this._overlayWindows(this._overlay)) {
            if (window.get_pid() !== this._programPid)
                continue;
            const actor = window.get_compositor_private();
            if (!actor)
                continue;
            for (const child of actor.get_children())
                child.reactive = this._overlayTakesPointer;
            this._watchChildren(actor);
        }
        // Seen to lose a press right after F2 otherwise.
        repickPointer();
    }

    // The windows a description names: X11 windows are described by their
    // id, maybe with a title after it.
    _overlayWindows(description) {
        const windows = [];
        for (const actor of global.get_window_actors()) {
            const window = actor.get_meta_window();
            const described = window ? window.get_description() : '';
            if (described === description || described.startsWith(`${description} `))
                windows.push(window);
        }
        return windows;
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
            child.reactive = this._overlayTakesPointer;
        });
        const destroyId = actor.connect('destroy', () => this._watched.delete(actor));
        this._watched.set(actor, [addedId, destroyId]);
    }

    // Every window the overlay's description reached takes clicks again.
    _forgetOverlay() {
        for (const [actor, ids] of this._watched) {
            for (const id of ids)
                actor.disconnect(id);
            for (const child of actor.get_children())
                child.reactive = true;
        }
        this._watched.clear();
        this._overlay = null;
        this._overlayTakesPointer = false;
    }
}
