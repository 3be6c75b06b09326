#!/usr/bin/env python3
"""Holds the interface's command table (ui/src/ipc/command-table.json)
against the argument keys the C++ handlers read.

For every command registered in src/commands (registry.add_task /
add_immediate with the handler's name), the handler's body is read, with the
bodies of the functions it hands the request to (same folder, two calls
deep), for the keys it reads: the fields of a record read with
decode_args<Record> (their CORVALE_FIELD names, or the .rename(...) key) and
the keys of arg<T>(request, "key"), optional_arg<T>(request, "key") and
find_arg(request, "key"). Those keys must equal the table's argument keys of
that command. A registered name missing in the table, a table name no family
registers, or a different set of keys fails, naming the command.

usage: check_command_args.py [repository root]
"""
import json
import os
import re
import sys

REGISTER = re.compile(r'add_(?:task|immediate)\(\s*"([a-z_]+)"\s*,\s*&?([A-Za-z_:]+)\s*\)')
RECORD = re.compile(r'CORVALE_JSON_RECORD\(\s*(\w+)\s*,\s*"\w+"\s*,(.*?)\);', re.S)
FIELD = re.compile(r'CORVALE_FIELD\((\w+)\)((?:\s*\.\s*\w+\([^()]*\))*)')
RENAME = re.compile(r'\.\s*rename\(\s*"([^"]+)"\s*\)')
DECODE = re.compile(r'decode_args<\s*(\w+)\s*>')
KEYED = re.compile(r'\b(?:optional_arg|arg)<[^;]*?>\(\s*request\s*,\s*"(\w+)"')
FOUND = re.compile(r'\bfind_arg\(\s*request\s*,\s*"(\w+)"')
CALL = re.compile(r'\b([a-z_][a-z0-9_]*)\(\s*request\b')


def read_sources(root):
    sources = {}
    for base in ('src',):
        for folder, _, files in os.walk(os.path.join(root, base)):
            for name in files:
                if name.endswith(('.cc', '.h')):
                    path = os.path.join(folder, name)
                    with open(path, encoding='utf-8') as f:
                        sources[path] = f.read()
    return sources


def function_body(text, name):
    """The body of the first definition of `name` taking a request, or None."""
    pattern = re.compile(r'\b' + re.escape(name) + r'\(\s*(?:const\s+)?CommandRequest\s*&\s*\w*[^)]*\)\s*(?:->[^{;]*)?\{')
    m = pattern.search(text)
    if not m:
        return None
    depth, i = 1, m.end()
    while depth and i < len(text):
        depth += {'{': 1, '}': -1}.get(text[i], 0)
        i += 1
    return text[m.end():i]


def record_keys(sources, name, near):
    """The JSON keys of the record `name`, looked up in `near` first."""
    ordered = sorted(sources, key=lambda p: (p != near, os.path.dirname(p) != os.path.dirname(near)))
    for path in ordered:
        for m in RECORD.finditer(sources[path]):
            if m.group(1) == name:
                keys = []
                for f in FIELD.finditer(m.group(2)):
                    renamed = RENAME.search(f.group(2))
                    keys.append(renamed.group(1) if renamed else f.group(1))
                return keys
    return None


def handler_keys(sources, path, function, depth=0):
    """(keys read, problems) for the handler `function` defined near `path`."""
    folder = os.path.dirname(path)
    candidates = [path] + [p for p in sources if os.path.dirname(p) == folder and p != path]
    for candidate in candidates:
        body = function_body(sources[candidate], function)
        if body is None:
            continue
        keys, problems = set(), []
        for name in DECODE.findall(body):
            fields = record_keys(sources, name, candidate)
            if fields is None:
                problems.append(f'record {name} not found')
            else:
                keys.update(fields)
        keys.update(KEYED.findall(body))
        keys.update(FOUND.findall(body))
        if depth < 2:
            for called in set(CALL.findall(body)) - {function, 'decode_args', 'arg', 'optional_arg', 'find_arg'}:
                inner = handler_keys(sources, candidate, called, depth + 1)
                if inner is not None:
                    keys.update(inner[0])
                    problems.extend(inner[1])
        return keys, problems
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    with open(os.path.join(root, 'ui/src/ipc/command-table.json'), encoding='utf-8') as f:
        table = json.load(f)['commands']
    sources = read_sources(root)
    registered = {}
    for path, text in sources.items():
        if os.sep + 'commands' + os.sep not in path:
            continue
        for m in REGISTER.finditer(text):
            registered[m.group(1)] = (path, m.group(2).split('::')[-1])

    failures = []
    for name in sorted(set(table) - set(registered)):
        failures.append(f'{name}: in the table, registered by no family')
    for name in sorted(set(registered) - set(table)):
        failures.append(f'{name}: registered, missing in the table')
    checked = 0
    for name in sorted(set(registered) & set(table)):
        path, function = registered[name]
        found = handler_keys(sources, path, function)
        if found is None:
            failures.append(f'{name}: handler {function} not found')
            continue
        keys, problems = found
        failures.extend(f'{name}: {p}' for p in problems)
        declared = {key.rstrip('?') for key in table[name]['args']}
        if keys != declared:
            only_table = ', '.join(sorted(declared - keys)) or '-'
            only_handler = ', '.join(sorted(keys - declared)) or '-'
            failures.append(f'{name}: table-only keys {only_table}; handler-only keys {only_handler}')
        checked += 1
    for failure in failures:
        print(failure)
    print(f'check_command_args: {checked} commands checked, {len(failures)} problems')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
