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

// Processes by pid: root (device:inode), executable path, owner and contents;
// one file per executable path, which /proc/PID/exe leads to. `extensionPath`
// is where the extension was installed.
function desktop(processes, { extensionPath } = {}) {
  const shellRoot = { device: 1, inode: 2, uid: 1000 };
  const files = new Map([['/proc/self/root', shellRoot]]);
  for (const [pid, p] of Object.entries(processes)) {
    const path = p.exe ?? '/usr/bin/vexa-glowdeck';
    if (!files.has(path)) {
      files.set(path, { device: 3, inode: files.size + 10, uid: p.uid ?? 1000, path,
        bytes: p.bytes ?? PROGRAM_BYTES });
    }
    files.set(`/proc/${pid}/root`, p.root ?? shellRoot);
    files.set(`/proc/${pid}/exe`, files.get(path));
  }
  const signals = [];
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
  const keyboardManager = { currentLayout: null };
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
      DBus: { session: { emit_signal: (to, path, iface, name, params) =>
        signals.push({ to, name, value: params?.value }) } },
    },
    GObject: { signal_lookup: (name) => name === 'child-added' },
    Clutter: {},
    Meta: { KeyBindingAction: { NONE: 0 }, KeyBindingFlags: { NONE: 0 },
      external_binding_name_for_action: () => 'x' },
    Shell: { ActionMode: { ALL: 1, NONE: 0 } },
    Main: { wm: { allowKeybinding() {} } },
    KeyboardManager: { getKeyboardManager: () => keyboardManager },
    global: {
      display, window_manager: { connect: () => 1, disconnect() {} },
      backend: {
        get_cursor_tracker: () => ({ connect: () => 1, disconnect() {} }),
        layout: 0, layoutHandlers: [],
        get_keymap_layout_group() { return this.layout; },
        connect(name, handler) {
          if (name === 'keymap-layout-group-changed') this.layoutHandlers.push(handler);
          return this.layoutHandlers.length;
        },
        disconnect(id) { this.layoutHandlers[id - 1] = null; },
        switchLayout(index) {
          this.layout = index;
          for (const handler of this.layoutHandlers) handler?.(this, index);
        },
      },
      stage: {}, get_pointer: () => [0, 0, 0],
      get_window_actors: () => windows.map((w) => w.actor),
    },
    log() {}, logError() {},
  };
  const make = new Function(...Object.keys(globals), `${logic}\nreturn GlowdeckShell;`);
  const GlowdeckShell = make(...Object.values(globals));
  return {
    shell: new GlowdeckShell(extensionPath),
    globals,
    signals,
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
  assert.match(d.call(d.shell, 'Attach', ':43').error, /Held: another vexa-glowdeck holds the extension/);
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

// The program installed beside the extension in /usr, a build in the user's
// tree, and a same-user python3 named as the program that carries the mark.
const INSTALLED = { exe: '/usr/bin/vexa-glowdeck', uid: 0 };
const BUILD = { exe: '/home/u/src/build/vexa-glowdeck' };
const IMPOSTOR = { exe: '/tmp/x/vexa-glowdeck' };

test('who holds, who asks: the installed program comes first, the rest wait their turn', () => {
  const packaged = '/usr/share/gnome-shell/extensions/glowdeck@vexa.com';
  const cases = [
    // [what, extension's folder, holder, asker, admitted, refusal]
    ['a build waits for the impostor', packaged, IMPOSTOR, BUILD, false,
      /Error\.Held: another vexa-glowdeck holds the extension: process 41 \(\/tmp\/x\/vexa-glowdeck\)/],
    ['the installed program takes the door from the impostor', packaged, IMPOSTOR, INSTALLED, true],
    ['the installed program takes the door from a build', packaged, BUILD, INSTALLED, true],
    ['an impostor waits for the installed program', packaged, INSTALLED, IMPOSTOR, false,
      /Held: .*process 41 \(\/usr\/bin\/vexa-glowdeck\)/],
    ['a build waits for the installed program', packaged, INSTALLED, BUILD, false, /Held/],
    ['a user\'s install prefers its own binary', '/home/u/.local/share/gnome-shell/extensions/glowdeck@vexa.com',
      INSTALLED, { exe: '/home/u/.local/bin/vexa-glowdeck' }, true],
    ['an extension outside any prefix prefers none', '/tmp/ext/glowdeck@vexa.com',
      IMPOSTOR, INSTALLED, false, /Held: .*process 41/],
    ['no folder known: first come, first served', undefined, BUILD, INSTALLED, false, /Held/],
  ];
  for (const [what, extensionPath, holder, asker, admitted, refusal] of cases) {
    const d = desktop({ 41: holder, 42: asker }, { extensionPath });
    assert.equal(d.call(d.shell, 'Attach', ':41').error, undefined, what);
    const reply = d.call(d.shell, 'Attach', ':42');
    if (admitted) {
      assert.equal(reply.error, undefined, what);
      assert.equal(d.shell._program, ':42', what);
      const told = d.signals.filter((s) => s.name === 'Displaced');
      assert.deepEqual(told.map((s) => [s.to, s.value]), [[':41', [42, asker.exe]]], what);
    } else {
      assert.match(reply.error ?? '', refusal, what);
      assert.equal(d.shell._program, ':41', what);
    }
    assert.ok(!d.signals.some((s) => s.name === 'Free'), `${what}: the door was never free`);
  }
});

test('the door is announced free when its holder goes or detaches, and a waiting copy then attaches', () => {
  for (const leave of ['goes', 'detaches']) {
    const d = desktop({ 41: IMPOSTOR, 42: BUILD });
    d.call(d.shell, 'Attach', ':41');
    assert.match(d.call(d.shell, 'Attach', ':42').error, /Held/);
    if (leave === 'goes')
      d.shell._letGo();  // what the name watch does when the holder goes
    else
      d.call(d.shell, 'Detach', ':41');
    assert.deepEqual(d.signals.filter((s) => s.name === 'Free').map((s) => s.to), [null], leave);
    assert.equal(d.call(d.shell, 'Attach', ':42').error, undefined, leave);
    assert.equal(d.shell._program, ':42', leave);
  }
});

test('nothing meant for the holder is broadcast while no one holds the door', () => {
  const d = desktop({ 42: BUILD });
  d.shell._emit('Pointer', null);
  d.call(d.shell, 'Detach', ':42');  // not the holder: no Free either
  assert.deepEqual(d.signals, []);
});

test('the active keyboard layout is told to the attached program alone, at once and at each switch', () => {
  const d = desktop({ 42: {} });
  const backend = d.globals.global.backend;
  backend.layout = 1;
  d.call(d.shell, 'Attach', ':42');
  backend.switchLayout(2);
  const layouts = () => d.signals.filter((s) => s.name === 'Layout');
  assert.deepEqual(layouts().map((s) => [s.to, s.value]), [[':42', [1]], [':42', [2]]]);
  d.call(d.shell, 'Detach', ':42');
  backend.switchLayout(0);
  assert.equal(layouts().length, 2);
});

test('a shell that offers scripts no layout group still lets the program attach', () => {
  const d = desktop({ 42: {} });
  const backend = d.globals.global.backend;
  delete backend.get_keymap_layout_group;
  backend.connect = (name) => {
    if (name === 'keymap-layout-group-changed') throw new TypeError(`no signal ${name}`);
    return 1;
  };
  assert.equal(d.call(d.shell, 'Attach', ':42').error, undefined);
  assert.deepEqual(d.signals.filter((s) => s.name === 'Layout'), []);
});

test('where the backend keeps its group to itself, the shell\'s keyboard manager tells it', () => {
  const d = desktop({ 42: {} });
  delete d.globals.global.backend.get_keymap_layout_group;
  d.globals.KeyboardManager.getKeyboardManager().currentLayout = { groupIndex: 1 };
  d.call(d.shell, 'Attach', ':42');
  assert.deepEqual(d.signals.filter((s) => s.name === 'Layout').map((s) => s.value), [[1]]);
});
