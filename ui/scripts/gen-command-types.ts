// Writes src/ipc/commands.generated.ts from src/ipc/command-table.json
// (`npm run gen:commands`).
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { generateCommandTypes, type CommandTable } from '../src/ipc/generateCommandTypes';

const ipc = fileURLToPath(new URL('../src/ipc/', import.meta.url));
const table = JSON.parse(readFileSync(`${ipc}command-table.json`, 'utf8')) as CommandTable;
writeFileSync(`${ipc}commands.generated.ts`, generateCommandTypes(table));
