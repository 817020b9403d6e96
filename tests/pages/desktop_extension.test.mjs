import { test } from 'node:test';
import assert from 'node:assert/strict';
import { showDesktopExtension } from '../../src/main/desktop_extension.js';

const element = () => {
  const listeners = [];
  return {
    hidden: false,
    disabled: false,
    textContent: '',
    addEventListener: (type, listener) => type === 'click' && listeners.push(listener),
    click() {
      return Promise.all(listeners.map((listener) => listener()));
    },
  };
};

// A page whose host answers the state request with `state` and the enable
// request through `enable`, and whose user answers the question with `answer`.
async function open({ state, enable = () => 'running', answer, showRunning = false }) {
  const view = { box: element(), text: element(), button: element(), note: element() };
  const calls = [];
  const questions = [];
  const invoke = async (name, args) => {
    calls.push(name);
    assert.equal(args, undefined);
    if (name === 'desktop_extension_state') {
      if (state instanceof Error) throw state;
      return state;
    }
    if (name === 'desktop_extension_enable') {
      view.busyDuringCall = view.button.disabled;
      return enable();
    }
    throw new Error(`unexpected command ${name}`);
  };
  const ask = (question) => {
    questions.push(question);
    return answer;
  };
  await showDesktopExtension(view, invoke, ask, { showRunning });
  return { view, calls, questions };
}

const shown = ({ box, text, button }) =>
  box.hidden ? null : { text: text.textContent, button: !button.hidden };

test('each state shows its line, and the button only when the extension is off', async (t) => {
  t.mock.method(console, 'warn', () => {});
  const cases = [
    ['not-needed', false, null],
    ['not-needed', true, null],
    ['running', false, null],
    ['running', true, { text: /đang bật\.$/, button: false }],
    ['off', false, { text: /đang tắt.*chỉ chạy trên cửa sổ X11/, button: true }],
    ['needs-login', false, { text: /đăng xuất rồi đăng nhập lại/, button: false }],
    ['not-installed', true, { text: /Chưa cài.*gói vexa-glowdeck/, button: false }],
    ['failed', false, { text: /không chạy được.*bản GNOME/, button: false }],
    ['something-new', true, null],
    [undefined, true, null],
    [new Error('no D-Bus'), true, null],
  ];
  for (const [state, showRunning, expected] of cases) {
    const { view, calls } = await open({ state, showRunning });
    const seen = shown(view);
    const label = `${state} (showRunning ${showRunning})`;
    if (expected === null) {
      assert.equal(seen, null, label);
    } else {
      assert.match(seen.text, expected.text, label);
      assert.equal(seen.button, expected.button, label);
    }
    assert.deepEqual(calls, ['desktop_extension_state'], label);
  }
  // Unknown answers and failures are logged, not shown.
  assert.equal(console.warn.mock.callCount(), 3);
});

test('without the host bridge nothing is asked and nothing shows', async () => {
  const view = { box: element(), text: element(), button: element(), note: element() };
  await showDesktopExtension(view, null, () => assert.fail('asked'));
  assert.equal(view.box.hidden, true);
});

test('the extension is turned on only when the user says yes, after being asked', async () => {
  for (const answer of [false, undefined, 'yes']) {
    const { view, calls, questions } = await open({ state: 'off', answer });
    await view.button.click();
    assert.deepEqual(calls, ['desktop_extension_state'], String(answer));
    assert.equal(questions.length, 1);
    assert.equal(view.button.hidden || view.button.disabled, false, String(answer));
    assert.match(view.text.textContent, /đang tắt/);
  }

  const { view, calls, questions } = await open({ state: 'off', answer: true });
  assert.deepEqual(questions, []); // not on load
  await view.button.click();
  assert.match(questions[0], /^Bật extension GNOME Shell của Glowdeck.*\?/);
  assert.deepEqual(calls, ['desktop_extension_state', 'desktop_extension_enable']);
  assert.equal(view.busyDuringCall, true);
  assert.match(view.text.textContent, /^Đã bật extension/);
  assert.equal(view.button.hidden, true);
});

test('the state read back after turning on is shown', async () => {
  const cases = [
    ['running', /^Đã bật extension/, false, ''],
    ['needs-login', /đăng xuất rồi đăng nhập lại/, false, ''],
    ['failed', /không chạy được/, false, ''],
    ['off', /đang tắt/, true, 'GNOME Shell vẫn báo extension đang tắt.'],
  ];
  for (const [after, text, button, note] of cases) {
    const { view } = await open({ state: 'off', enable: () => after, answer: true });
    await view.button.click();
    assert.match(view.text.textContent, text, after);
    assert.equal(!view.button.hidden, button, after);
    assert.equal(view.button.disabled, false, after);
    assert.equal(view.note.textContent, note, after);
  }
});

test('a refusal is shown with the host text and the button can be used again', async () => {
  let attempt = 0;
  const { view, calls } = await open({
    state: 'off',
    answer: true,
    enable: () => {
      attempt += 1;
      if (attempt === 1) throw 'GNOME Shell refused: extension not found';
      if (attempt === 2) throw new Error('known only after a new login');
      if (attempt === 3) return 'not-needed';
      return 'running';
    },
  });
  const offText = view.text.textContent;

  await view.button.click();
  assert.equal(view.note.textContent, 'Không thể bật extension: GNOME Shell refused: extension not found');
  assert.deepEqual(shown(view), { text: offText, button: true });
  assert.equal(view.button.disabled, false);

  await view.button.click();
  assert.equal(view.note.textContent, 'Không thể bật extension: known only after a new login');

  await view.button.click(); // an answer that makes no sense after turning on
  assert.match(view.note.textContent, /^Không thể bật extension: .*\(not-needed\)/);
  assert.deepEqual(shown(view), { text: offText, button: true });

  await view.button.click();
  assert.equal(view.note.textContent, '');
  assert.match(view.text.textContent, /^Đã bật extension/);
  assert.equal(calls.filter((c) => c === 'desktop_extension_enable').length, 4);
});
