// The extension's logic against a small stand-in for the shell: who may
// attach, which window it may make click-through, that every window gets its
// clicks back, and that a fault is answered as an error rather than never.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import test from 'node:test';

const logic = readFileSync(join(process.env.GLOWDECK_SOURCE_DIR, 'gnome-extension', 'logic.js'),
  'utf8');
const PROGRAM_BYTES = new TextEncoder().encode('...com.vexa.Glowdeck.Shell1...');
const OTHER_BYTES = new TextEncoder().encode('python3 and nothing of ours');

// Processes by pid: root (device:inode), executable path, owner and contents.
function desktop(processes) {
  const shellRoot = { device: 1, inode: 2, uid: 1000 };
  const files = new Map([['/proc/self/root', shellRoot]]);
  for (const [pid, p] of Object.entries(processes)) {
    files.set(`/proc/${pid}/root`, p.root ?? shellRoot);
    files.set(`/proc/${pid}/exe`, { device: 3, inode: Number(pid), uid: p.uid ?? 1000,
      path: p.exe ?? '/usr/bin/vexa-glowdeck', bytes: p.bytes ?? PROGRAM_BYTES });
  }
  const info = (f) => ({
    get_attribute_uint32: (name) => (name === 'unix::device' ? f.device : f.uid),
    get_attribute_uint64: (name) => (name === 'unix::inode' ? f.inode : 0),
    get_size: () => f.bytes?.length ?? 0,
  });
  const known = (path) => {
    if (!files.has(path)) throw new Error(`${path}: no such file`);
    return files.get(path);
  };
  const connected = [];
  const windows = [];
  const display = {
    constructor: { $gtype: 'display' }, focus_window: null,
    connect: () => 1, disconnect() {}, grab_accelerator: () => 7, ungrab_accelerator() {},
  };
  const globals = {
    GLib: {
      Variant: class { constructor(type, value) { this.value = value; } },
      VariantType: class {},
      path_get_basename: (path) => path.split('/').pop(),
      file_read_link: (path) => known(path).path,
      file_get_contents: (path) => [true, known(path).bytes],
      timeout_add: () => 1, source_remove() {}, PRIORITY_DEFAULT: 0, SOURCE_CONTINUE: true,
    },
    Gio: {
      File: { new_for_path: (path) => ({ query_info: () => info(known(path)) }) },
      FileQueryInfoFlags: { NONE: 0 }, DBusCallFlags: { NONE: 0 }, BusNameWatcherFlags: { NONE: 0 },
      Credentials: { new: () => ({ get_unix_user: () => 1000 }) },
      bus_watch_name_on_connection: () => 1, bus_unwatch_name() {},
      DBus: { session: { emit_signal() {} } },
    },
    GObject: { signal_lookup: (name) => name === 'child-added' },
    Clutter: {},
    Meta: { KeyBindingAction: { NONE: 0 }, KeyBindingFlags: { NONE: 0 },
      external_binding_name_for_action: () => 'x' },
    Shell: { ActionMode: { ALL: 1, NONE: 0 } },
    Main: { wm: { allowKeybinding() {} } },
    global: {
      display, window_manager: { connect: () => 1, disconnect() {} },
      backend: { get_cursor_tracker: () => ({ connect: () => 1, disconnect() {} }) },
      stage: {}, get_pointer: () => [0, 0, 0],
      get_window_actors: () => windows.map((w) => w.actor),
    },
    log() {}, logError() {},
  };
  const make = new Function(...Object.keys(globals), `${logic}\nreturn GlowdeckShell;`);
  const GlowdeckShell = make(...Object.values(globals));
  return {
    shell: new GlowdeckShell(),
    globals,
    // An X11 window of process `pid` with one surface actor.
    window(id, pid) {
      const child = { reactive: true };
      const actor = { constructor: { $gtype: 'actor' }, connect: () => 1, disconnect() {},
        get_children: () => [child] };
      const window = { get_description: () => `${id} title`, get_pid: () => pid,
        get_compositor_private: () => actor };
      actor.get_meta_window = () => window;
      windows.push({ actor });
      return child;
    },
    call(shell, method, sender, params = []) {
      const reply = {};
      const connection = { call_sync: () => ({ deepUnpack: () => [Number(sender.slice(1))] }) };
      shell[`${method}Async`](params, {
        get_sender: () => sender, get_connection: () => connection,
        return_value: (v) => { reply.value = v; },
        return_dbus_error: (name, text) => { reply.error = `${name}: ${text}`; },
      });
      connected.push(sender);
      return reply;
    },
  };
}

test('only the program, outside any sandbox and as installed or built by the user, may attach', () => {
  const cases = [
    ['the installed program', { uid: 0 }, null],
    ['a build of the user', {}, null],
    ['a renamed python3', { bytes: OTHER_BYTES }, /another program/],
    ['another name', { exe: '/usr/bin/python3' }, /only vexa-glowdeck may attach/],
    ['a sandboxed copy', { root: { device: 9, inode: 9, uid: 1000 } }, /sandbox/],
    ['another user\'s build', { uid: 1001 }, /another user/],
  ];
  for (const [what, process, refused] of cases) {
    const d = desktop({ 42: process });
    const reply = d.call(d.shell, 'Attach', ':42');
    if (refused) {
      assert.match(reply.error ?? '', /AccessDenied/, what);
      assert.match(reply.error, refused, what);
    } else {
      assert.equal(reply.error, undefined, what);
      assert.deepEqual(reply.value.value, [[]], what);
    }
  }
});

test('a second copy may not attach while the first lives', () => {
  const d = desktop({ 42: {}, 43: {} });
  assert.equal(d.call(d.shell, 'Attach', ':42').error, undefined);
  assert.match(d.call(d.shell, 'Attach', ':43').error, /AccessDenied.*another vexa-glowdeck/);
});

test('only the caller\'s own window loses its clicks, and gets them back when the caller goes', () => {
  const d = desktop({ 42: {} });
  const own = d.window('0x400001', 42);
  const foreign = d.window('0x500001', 77);
  d.call(d.shell, 'Attach', ':42');
  assert.match(d.call(d.shell, 'SetOverlay', ':42', ['0x500001', false]).error,
    /AccessDenied.*not the caller's/);
  assert.equal(foreign.reactive, true);
  assert.equal(d.call(d.shell, 'SetOverlay', ':42', ['0x400001', false]).error, undefined);
  assert.equal(own.reactive, false);
  d.shell._detach();  // what the name watch does when the caller goes
  assert.equal(own.reactive, true);
});

test('a fault inside a method is answered as an error with its text', () => {
  const d = desktop({ 42: {} });
  d.call(d.shell, 'Attach', ':42');
  d.globals.global.get_window_actors = () => { throw new TypeError('the shell changed'); };
  const reply = d.call(d.shell, 'SetOverlay', ':42', ['0x400001', true]);
  assert.match(reply.error ?? '', /Error\.Failed: SetOverlay failed .*the shell changed/);
});
