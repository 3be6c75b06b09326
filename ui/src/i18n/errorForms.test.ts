// @vitest-environment node
// The decoder over the table of error forms the back end's encoder is tested
// on (tests/commands/error_forms.json): each text reads back into its parts,
// and the codes the failure carries are those the table names.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { decodeCommandError, decodeErrorText, errorCodes, type CommandFailure } from './errors';
import { en } from './main/en';

interface FormCase {
  name: string;
  text: string;
  decoded: CommandFailure;
  codes: string[];
}

const FORMS = fileURLToPath(new URL('../../../tests/commands/error_forms.json', import.meta.url));
const cases = (JSON.parse(readFileSync(FORMS, 'utf8')) as { cases: FormCase[] }).cases;

describe('decodeCommandError over every error form', () => {
  it('reads the table', () => {
    expect(cases.length).toBeGreaterThanOrEqual(10);
  });

  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    expect(decodeCommandError(c.text)).toEqual(c.decoded);
    expect(errorCodes(c.text)).toEqual(c.codes);
    expect(errorCodes(new Error(c.text))).toEqual(c.codes);
  });

  it('shows the message of the code a text ends in, else the generic message', () => {
    const shown = (text: string) => decodeErrorText(text, 'en');
    const byName = new Map(cases.map((c) => [c.name, c.text]));
    const text = (name: string) => {
      const found = byName.get(name);
      if (found === undefined) throw new Error(`no case ${name}`);
      return found;
    };
    expect(shown(text('a code alone'))).toBe(en['code.MEDIA_MISSING']);
    expect(shown(text('a catalogue failure\'s display text around a code'))).toBe(en['code.INVALID_TAG']);
    expect(shown(text('a storage error'))).toBe(en['code.STORAGE_ERROR']);
    expect(shown(text('a handler that threw'))).toBe(en['code.COMMAND_FAILED']);
    expect(shown(text('a blocking task that threw'))).toBe(en['code.TASK_FAILED']);
    expect(shown(text('a playback cache folder that cannot be read'))).toBe(
      "Couldn't read the playback cache folder /c/video · Permission denied",
    );
    expect(shown(text('a code-like word before ": " that is no prefix code'))).toBe(en['code.TIMEOUT']);
    for (const name of ['invalid arguments', 'a code and words: no code text'])
      expect(shown(text(name)), name).toBe(en['common.operationFailed']);
    expect(shown(text('a handler that failed without words'))).toBe('');
  });
});
