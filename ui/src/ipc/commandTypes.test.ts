import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import table from './command-table.json';
import { COMMAND_NAMES } from './commands.generated';
import { generateCommandTypes, tableProblems, type CommandTable } from './generateCommandTypes';

const generatedPath = join(dirname(fileURLToPath(import.meta.url)), 'commands.generated.ts');

describe('the generated command types', () => {
  it('are what the table makes (run `npm run gen:commands` after editing the table)', () => {
    expect(readFileSync(generatedPath, 'utf8')).toBe(generateCommandTypes(table as CommandTable));
  });

  it('name every command of the table once, in byte order', () => {
    expect(COMMAND_NAMES).toEqual(Object.keys(table.commands));
    expect(new Set(COMMAND_NAMES).size).toBe(COMMAND_NAMES.length);
  });
});

describe('the table check', () => {
  const base: CommandTable = {
    records: { Row: { id: 'number', 'note?': 'string | null', '...': 'unknown' } },
    commands: { get_row: { args: { rowId: 'number' }, answer: 'Row | null' } },
  };

  it('accepts a well-formed table', () => {
    expect(tableProblems(base)).toEqual([]);
  });

  it.each([
    ['an unknown record', { ...base, commands: { get_row: { args: {}, answer: 'Rows[]' } } }, 'unknown type Rows'],
    ['commands out of order', { ...base, commands: { b_cmd: { args: {}, answer: 'null' }, a_cmd: { args: {}, answer: 'null' } } }, 'not in byte order'],
    ['a bad member name', { ...base, records: { Row: { 'a-b': 'number' } } }, 'bad member name'],
    ['a rest member in arguments', { ...base, commands: { get_row: { args: { '...': 'unknown' }, answer: 'null' } } }, '"..." in arguments'],
  ])('refuses %s', (_what, bad, problem) => {
    expect(tableProblems(bad as CommandTable).join('; ')).toContain(problem);
    expect(() => generateCommandTypes(bad as CommandTable)).toThrow(problem);
  });

  it('writes optional arguments as nullable, optional answer members as absent, rest members as an index', () => {
    const text = generateCommandTypes({
      records: { Row: { id: 'number', 'note?': 'string', '...': 'unknown' } },
      commands: { get_row: { args: { 'after?': 'number' }, answer: 'Row' }, list_rows: { args: {}, answer: 'Row[]' } },
    });
    expect(text).toContain('export interface Row {\n  id: number;\n  note?: string;\n  [key: string]: unknown;\n}');
    expect(text).toContain('get_row: {\n    after?: number | null;\n  };');
    expect(text).toContain('list_rows: Record<string, never>;');
    expect(text).toContain('list_rows: Row[];');
  });
});
