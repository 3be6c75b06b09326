// Turns the command table (command-table.json) into the TypeScript types of
// every command's arguments and answer (commands.generated.ts). The table
// is the one place a command's records are written; `npm run
// gen:commands` writes the generated file, and commandTypes.test.ts fails
// while the file on disk differs from what this function makes of the table.

export type Fields = Readonly<Record<string, string>>;

export interface CommandTable {
  records: Readonly<Record<string, Fields>>;
  commands: Readonly<Record<string, { args: Fields; answer: string }>>;
}

// Names a type expression may use besides the table's records.
const BUILT_IN = new Set(['number', 'string', 'boolean', 'null', 'unknown', 'Partial']);
const REST = '...';
const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;

// The identifiers of a type expression, string literals left out.
function namesIn(expression: string): string[] {
  return expression.replace(/'[^']*'/g, '').match(/[A-Za-z_][A-Za-z0-9_]*/g) ?? [];
}

// The table's faults: a command or record name that is not an identifier,
// a type naming an unknown record, commands out of byte order.
export function tableProblems(table: CommandTable): string[] {
  const problems: string[] = [];
  const known = (where: string, expression: string) => {
    for (const name of namesIn(expression))
      if (!BUILT_IN.has(name) && !Object.prototype.hasOwnProperty.call(table.records, name))
        problems.push(`${where}: unknown type ${name}`);
  };
  const fields = (where: string, members: Fields) => {
    for (const [key, type] of Object.entries(members)) {
      const name = key.endsWith('?') ? key.slice(0, -1) : key;
      if (key !== REST && !IDENTIFIER.test(name)) problems.push(`${where}: bad member name ${key}`);
      known(`${where}.${key}`, type);
    }
  };
  for (const [name, members] of Object.entries(table.records)) {
    if (!IDENTIFIER.test(name)) problems.push(`record ${name}: bad name`);
    fields(`record ${name}`, members);
  }
  const names = Object.keys(table.commands);
  names.forEach((name, i) => {
    if (!/^[a-z_]+$/.test(name)) problems.push(`command ${name}: bad name`);
    if (i > 0 && !(names[i - 1] < name)) problems.push(`command ${name}: not in byte order`);
    const command = table.commands[name];
    if (REST in command.args) problems.push(`command ${name}: "${REST}" in arguments`);
    fields(`command ${name} args`, command.args);
    known(`command ${name} answer`, command.answer);
  });
  return problems;
}

function members(fields: Fields, indent: string, optionalMeansNullable: boolean): string {
  const lines: string[] = [];
  for (const [key, type] of Object.entries(fields)) {
    if (key === REST) continue;
    if (key.endsWith('?')) {
      const nullable = optionalMeansNullable && !/\bnull\b/.test(type) ? `${type} | null` : type;
      lines.push(`${indent}${key.slice(0, -1)}?: ${nullable};`);
    } else {
      lines.push(`${indent}${key}: ${type};`);
    }
  }
  if (REST in fields) lines.push(`${indent}[key: string]: ${fields[REST]};`);
  return lines.join('\n');
}

function objectType(fields: Fields, indent: string, optionalMeansNullable: boolean): string {
  const inner = members(fields, `${indent}  `, optionalMeansNullable);
  return inner === '' ? 'Record<string, never>' : `{\n${inner}\n${indent}}`;
}

// The text of commands.generated.ts for `table`.
export function generateCommandTypes(table: CommandTable): string {
  const problems = tableProblems(table);
  if (problems.length > 0) throw new Error(`command table: ${problems.join('; ')}`);
  const out: string[] = [
    '// Generated from command-table.json by `npm run gen:commands`; do not edit.',
    "// Every backend command's arguments and answer, as the handlers read and write them.",
    '',
  ];
  for (const [name, fields] of Object.entries(table.records)) {
    const inner = members(fields, '  ', false);
    out.push(inner === '' ? `export type ${name} = Record<string, never>;` : `export interface ${name} {\n${inner}\n}`);
    out.push('');
  }
  const names = Object.keys(table.commands);
  out.push('// The argument object of each command.');
  out.push('export interface CommandArgs {');
  for (const name of names) out.push(`  ${name}: ${objectType(table.commands[name].args, '  ', true)};`);
  out.push('}');
  out.push('');
  out.push('// The answer of each command.');
  out.push('export interface CommandAnswers {');
  for (const name of names) out.push(`  ${name}: ${table.commands[name].answer};`);
  out.push('}');
  out.push('');
  out.push('export type CommandName = keyof CommandArgs;');
  out.push('');
  out.push('// Every command name, in byte order.');
  out.push('export const COMMAND_NAMES: readonly CommandName[] = [');
  for (const name of names) out.push(`  '${name}',`);
  out.push('];');
  out.push('');
  return out.join('\n');
}
