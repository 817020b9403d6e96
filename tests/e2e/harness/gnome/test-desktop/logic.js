/* The end-to-end tests' hands and eyes on a headless GNOME Shell, over the
 * session bus: a virtual pointer and keyboard of the shell's own seat,
 * screenshots, the pointer and the cursor's shape as the shell sees them,
 * the focused window, whether a key is free for a shortcut, and the
 * notifications the shell received (the session shows no banners over the
 * tests' frames). It hides the overview the shell starts in and maximizes
 * ordinary application windows, as the other test desktops fill the output
 * with them. Installed only by the test harness
 * (tests/e2e/harness/gnome_session.py), never with the product.
 *
 * Shared by the legacy (GNOME 43-44) and the module (45+) forms, whose
 * wrappers beside this file give it Clutter, Gio, GLib, Meta, Shell and Main;
 * the harness puts the form the running shell takes together. */

const BUS_NAME = 'com.vexa.glowdeck.TestDesktop';
const OBJECT_PATH = '/com/vexa/glowdeck/TestDesktop';
const INTERFACE = `<node>
  <interface name="com.vexa.glowdeck.TestDesktop1">
    <method name="Environment">
      <arg type="a{ss}" direction="out" name="variables"/>
    </method>
    <method name="PointerMove">
      <arg type="d" direction="in" name="x"/>
      <arg type="d" direction="in" name="y"/>
      <arg type="i" direction="out" name="landed_x"/>
      <arg type="i" direction="out" name="landed_y"/>
    </method>
    <method name="PointerButton">
      <arg type="u" direction="in" name="evdev_code"/>
      <arg type="b" direction="in" name="down"/>
    </method>
    <method name="Key">
      <arg type="u" direction="in" name="evdev_code"/>
      <arg type="b" direction="in" name="down"/>
    </method>
    <method name="Pointer">
      <arg type="i" direction="out" name="x"/>
      <arg type="i" direction="out" name="y"/>
      <arg type="u" direction="out" name="modifiers"/>
    </method>
    <method name="Notifications">
      <arg type="a(sss)" direction="out" name="source_title_body"/>
    </method>
    <method name="FocusWindow">
      <arg type="s" direction="out" name="title"/>
    </method>
    <method name="AcceleratorFree">
      <arg type="s" direction="in" name="accelerator"/>
      <arg type="b" direction="out" name="free"/>
    </method>
    <method name="Cursor">
      <arg type="s" direction="out" name="shape"/>
    </method>
    <method name="Screenshot">
      <arg type="s" direction="in" name="png_path"/>
    </method>
  </interface>
</node>`;

const [BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_TASK] = [0x110, 0x111, 0x112, 0x117];

// How long PointerMove waits for the seat to put the pointer where asked.
const LAND_TIMEOUT_MS = 2000;

// The seat of the shell's input: Clutter's default backend until mutter
// dropped it, the stage's context's backend since.
function defaultSeat() {
    const backend = typeof global.stage.get_context === 'function'
        ? global.stage.get_context().get_backend() : Clutter.get_default_backend();
    return backend.get_default_seat();
}

// The cursor tracker moved from the display to the backend in GNOME 48.
function cursorTracker() {
    if (global.backend && global.backend.get_cursor_tracker)
        return global.backend.get_cursor_tracker();
    return Meta.CursorTracker.get_for_display(global.display);
}

class TestDesktop {
    enable() {
        const seat = defaultSeat();
        this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        this._windowCreatedId = global.display.connect('window-created',
            (_display, window) => this._fill(window));
        this._notifications = [];
        this._sourceAddedId = Main.messageTray.connect('source-added', (_tray, source) => {
            source.connect('notification-added', (_source, notification) => {
                // The body is `body` from GNOME 46, `bannerBodyText` before.
                this._notifications.push([source.title ?? '', notification.title ?? '',
                    notification.body ?? notification.bannerBodyText ?? '']);
            });
        });
        this._service = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._service.export(Gio.DBus.session, OBJECT_PATH);
        // The name is the harness's sign that the desktop is ready: owned
        // once the start-up animation is over and the overview hidden.
        this._whenStarted(() => this._hideOverview(() => {
            this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
                Gio.BusNameOwnerFlags.NONE, null, null);
        }));
    }

    disable() {
        for (const id of [this._startupId, this._hiddenId]) {
            if (id)
                id.source.disconnect(id.handler);
        }
        this._startupId = this._hiddenId = null;
        if (this._nameId)
            Gio.bus_unown_name(this._nameId);
        this._nameId = 0;
        this._service.unexport();
        this._service = null;
        global.display.disconnect(this._windowCreatedId);
        Main.messageTray.disconnect(this._sourceAddedId);
        this._pointer = this._keyboard = null;
    }

    _whenStarted(then) {
        if (!Main.layoutManager._startingUp) {
            then();
            return;
        }
        const handler = Main.layoutManager.connect('startup-complete', () => {
            Main.layoutManager.disconnect(handler);
            this._startupId = null;
            then();
        });
        this._startupId = {source: Main.layoutManager, handler};
    }

    _hideOverview(then) {
        if (!Main.overview.visible) {
            then();
            return;
        }
        const handler = Main.overview.connect('hidden', () => {
            Main.overview.disconnect(handler);
            this._hiddenId = null;
            then();
        });
        this._hiddenId = {source: Main.overview, handler};
        Main.overview.hide();
    }

    _fill(window) {
        // Mutter 48 places an X11 window of the frames client only once it
        // shows, and keeps a maximize asked for at its creation alone: it is
        // asked for again after the window first showed (twice is once).
        if (this._fillable(window))
            window.maximize(Meta.MaximizeFlags.BOTH);
        const shownId = window.connect('shown', () => {
            window.disconnect(shownId);
            GLib.idle_add(GLib.PRIORITY_DEFAULT_IDLE, () => {
                if (this._fillable(window))
                    window.maximize(Meta.MaximizeFlags.BOTH);
                return GLib.SOURCE_REMOVE;
            });
        });
    }

    // Ordinary application windows only: not dialogs, not keep-above or
    // taskbar-less ones (the program's overlay is one of those).
    _fillable(window) {
        return window.get_window_type() === Meta.WindowType.NORMAL && !window.is_above() &&
            !window.is_skip_taskbar() && !window.get_transient_for() && window.can_maximize();
    }

    Environment() {
        const variables = {};
        for (const name of ['DISPLAY', 'XAUTHORITY', 'WAYLAND_DISPLAY'])
            variables[name] = GLib.getenv(name) ?? '';
        return variables;
    }

    PointerMoveAsync([x, y], invocation) {
        this._pointer.notify_absolute_motion(Clutter.CURRENT_TIME, x, y);
        // The seat handles the motion on its own thread: answer once the
        // shell's pointer is there, so a click sent next lands at (x, y).
        const want = [Math.floor(x), Math.floor(y)];
        const deadline = GLib.get_monotonic_time() + LAND_TIMEOUT_MS * 1000;
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, 2, () => {
            const [px, py] = global.get_pointer();
            if ((px === want[0] && py === want[1]) || GLib.get_monotonic_time() > deadline) {
                invocation.return_value(new GLib.Variant('(ii)', [px, py]));
                return GLib.SOURCE_REMOVE;
            }
            return GLib.SOURCE_CONTINUE;
        });
    }

    PointerButtonAsync([code, down], invocation) {
        // Mutter's virtual pointer numbers buttons as Clutter does (1 left,
        // 2 middle, 3 right, 8 and on for the rest), the tests as evdev does.
        if (code < BTN_LEFT || code > BTN_TASK) {
            invocation.return_error_literal(Gio.DBusError, Gio.DBusError.INVALID_ARGS,
                `0x${code.toString(16)} is no evdev mouse button code`);
            return;
        }
        const button = {[BTN_LEFT]: 1, [BTN_RIGHT]: 3, [BTN_MIDDLE]: 2}[code] ?? code - BTN_LEFT + 5;
        this._pointer.notify_button(Clutter.CURRENT_TIME, button,
            down ? Clutter.ButtonState.PRESSED : Clutter.ButtonState.RELEASED);
        invocation.return_value(null);
    }

    Key(code, down) {
        this._keyboard.notify_key(Clutter.CURRENT_TIME, code,
            down ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED);
    }

    Pointer() {
        return global.get_pointer();
    }

    FocusWindow() {
        const window = global.display.focus_window;
        return window ? window.get_title() ?? '' : '';
    }

    // Whether no one holds the key: it can be grabbed (and is let go at once).
    AcceleratorFree(accelerator) {
        const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.NONE);
        if (action === Meta.KeyBindingAction.NONE)
            return false;
        global.display.ungrab_accelerator(action);
        return true;
    }

    // The cursor's size and hot spot: which shape the window under the
    // pointer asked for, without reading its pixels.
    Cursor() {
        const tracker = cursorTracker();
        const sprite = tracker.get_sprite();
        const [hotX, hotY] = tracker.get_hot();
        return sprite ? `${sprite.get_width()}x${sprite.get_height()}@${hotX},${hotY}` : '';
    }

    Notifications() {
        return this._notifications;
    }

    // With the finish call spelled out: not every shell promisifies it.
    ScreenshotAsync([path], invocation) {
        const failed = e => invocation.return_error_literal(Gio.IOErrorEnum,
            Gio.IOErrorEnum.FAILED, `screenshot to ${path}: ${e.message}`);
        let stream;
        try {
            stream = Gio.File.new_for_path(path).replace(null, false,
                Gio.FileCreateFlags.REPLACE_DESTINATION, null);
            const screenshot = new Shell.Screenshot();
            screenshot.screenshot(false, stream, (source, result) => {
                try {
                    screenshot.screenshot_finish(result);
                    stream.close(null);
                    invocation.return_value(null);
                } catch (e) {
                    stream.close(null);
                    failed(e);
                }
            });
        } catch (e) {
            stream?.close(null);
            failed(e);
        }
    }
}
