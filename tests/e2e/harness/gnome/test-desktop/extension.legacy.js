// The test desktop extension, legacy form (GNOME 43 and 44): logic.js put
// in place of the line below by the harness.
/* exported init */
const {Clutter, Gio, GLib, Meta, Shell} = imports.gi;
const Main = imports.ui.main;

// @LOGIC@

function init() {
    return new TestDesktop();
}
