// The test desktop extension, module form (GNOME 45 and later): logic.js put
// in place of the line below by the harness.
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

// @LOGIC@

export default class TestDesktopExtension extends Extension {
    enable() {
        this._desktop = new TestDesktop();
        this._desktop.enable();
    }

    disable() {
        this._desktop.disable();
        this._desktop = null;
    }
}
