// Renders scripted scenes with the full redraw and with the incremental
// renderer in a real WebKitGTK view and checks that they give the same
// pixels (see webkit/render_equality.js for the scenes and the one
// documented rounding allowance on finished drawings).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const runner = path.join(here, 'webkit', 'run_page.py');
const page = path.join(here, 'webkit', 'render_equality.html');
const PYTHON = '/usr/bin/python3';

function missingRuntime() {
  const probe = spawnSync(PYTHON, [
    '-c',
    "import gi; gi.require_version('Gtk', '3.0'); gi.require_version('WebKit2', '4.1')",
  ]);
  if (probe.status !== 0) return 'python3-gi with WebKit2 4.1 (gir1.2-webkit2-4.1) is not installed';
  if (!process.env.GLOWDECK_TEST_DISPLAY && !existsSync('/usr/bin/xvfb-run')) return 'xvfb-run is not installed';
  return null;
}

function runPage() {
  // A display of one's own when given, else a private Xvfb.
  const display = process.env.GLOWDECK_TEST_DISPLAY;
  const [cmd, args] = display
    ? [PYTHON, [runner, page]]
    : ['/usr/bin/xvfb-run', ['-a', '-s', '-screen 0 1024x768x24', PYTHON, runner, page]];
  const env = { ...process.env, ...(display ? { DISPLAY: display } : {}) };
  const run = spawnSync(cmd, args, { env, encoding: 'utf8', timeout: 300_000 });
  const line = (run.stdout || '').trim().split('\n').filter((l) => l.startsWith('{')).pop();
  assert.ok(line, `no result from the page (status ${run.status}):\n${run.stdout}\n${run.stderr}`);
  return JSON.parse(line);
}

const reason = missingRuntime();

test('incremental frames show the pixels of full redraws', { skip: reason ?? false }, () => {
  const result = runPage();
  assert.equal(result.ok, true, result.error);
  assert.equal(result.scenarios.length, 4);
  for (const scenario of result.scenarios) {
    assert.ok(scenario.frames > 50, `${scenario.name}: ${scenario.frames} frames`);
    for (const step of scenario.results) {
      assert.equal(
        step.exact,
        0,
        `${scenario.name}, "${step.step}": ${step.exact} pixels differ, first ${JSON.stringify(step.first)}`,
      );
    }
  }
});
