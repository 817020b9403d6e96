// The GNOME Shell extension is written once and generated in two forms; only
// the legacy one can run on the GNOME of the test desktop, so the other is
// held to parse and to carry the same source.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import test from 'node:test';

const built = process.env.GLOWDECK_GNOME_EXTENSION_DIR;
const source = process.env.GLOWDECK_SOURCE_DIR;
const logic = readFileSync(join(source, 'gnome-extension', 'logic.js'), 'utf8');

function form(name) {
  return {
    code: readFileSync(join(built, name, 'extension.js'), 'utf8'),
    metadata: JSON.parse(readFileSync(join(built, name, 'metadata.json'), 'utf8')),
  };
}

// node --check, with the file named as the shell takes it: a module or a script.
// The folder goes with the check.
function parses(code, extension) {
  const folder = mkdtempSync(join(tmpdir(), 'glowdeck-extension-'));
  try {
    const file = join(folder, `extension${extension}`);
    writeFileSync(file, code);
    return spawnSync(process.execPath, ['--check', file], { encoding: 'utf8' });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

test('both forms parse and carry the one source', () => {
  for (const [name, extension] of [['legacy', '.cjs'], ['module', '.mjs']]) {
    const { code } = form(name);
    assert.ok(code.includes(logic), `${name} does not carry logic.js whole`);
    const checked = parses(code, extension);
    assert.equal(checked.status, 0, `${name}: ${checked.stderr}`);
  }
  assert.match(form('legacy').code, /^function init\(\w*\)/m);
  assert.match(form('module').code, /^export default class \w+ extends Extension/m);
});

test('the forms share their uuid and split the shell versions between them', () => {
  const legacy = form('legacy').metadata;
  const module = form('module').metadata;
  assert.equal(legacy.uuid, 'glowdeck@vexa.com');
  assert.equal(module.uuid, legacy.uuid);
  assert.deepEqual(legacy['shell-version'], ['43', '44']);
  assert.deepEqual(module['shell-version'], ['45', '46', '47', '48', '49', '50']);
});
