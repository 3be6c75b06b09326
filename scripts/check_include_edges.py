#!/usr/bin/env python3
"""Lists the include edges between the modules under a source folder and
fails on a forbidden one. The rules come from the module table of the map
(docs/architecture.md): its "may include" column is the whole allow-list.

A module is a folder directly under the source folder; an edge A -> B is any
`#include "B/..."` in a file below A (B another module). The check fails on:
  - a folder under the source folder that has no row in the module table;
  - a module named in a "may include" cell that has no row of its own;
  - a cycle in the table itself (the column must describe layers);
  - an edge A -> B where B is not in A's "may include" cell;
  - a folder cycle among the edges of the tree;
  - an include from one command family (src/commands/A/) into another
    (src/commands/B/); a family may include the commands core (the files
    directly in src/commands/), and the core may include a family;
  - an include of a worker header from the commands core;
  - an exception in PENDING below that the tree no longer needs.

The table is the first markdown table whose header row reads
`| folder | owns | may include |`. A row's folder cell is `src/<module>` in
backticks (rows for other folders, such as `ui/`, are read and skipped); its
"may include" cell lists the modules in backticks, separated by commas, each
optionally followed by a note in parentheses on what it is used for (notes are
not read). A row may name a module that is not in the tree yet.

Usage: check_include_edges.py SRC_DIR [MAP_FILE]
  MAP_FILE defaults to SRC_DIR/../docs/architecture.md. Exit 0: no failure.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/([^"]*)"')
SOURCE_SUFFIXES = (".h", ".cc", ".c", ".in")
COMMANDS = "commands"
COMMANDS_CORE = "commands (core)"
TABLE_HEADER = ("folder", "owns", "may include")

# PENDING: edges the target layout forbids that today's tree still has. Each
# line is (source, target, why). A source or target is a module name, a
# command family "commands/<family>", or COMMANDS_CORE for the files directly
# in src/commands/. Empty this list as the moves land; the check fails on a
# line the tree no longer needs.
PENDING = []


class MapError(Exception):
    pass


def strip_notes(cell):
    """The cell without its parenthesised notes (which may nest)."""
    out, depth = [], 0
    for ch in cell:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth = max(0, depth - 1)
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def split_row(line):
    cells = line.strip().strip("|").split("|")
    return [c.strip() for c in cells]


def read_table(map_text):
    """{module: set of modules it may include} from the module table."""
    lines = map_text.splitlines()
    start = None
    for i, line in enumerate(lines):
        if line.lstrip().startswith("|") and tuple(c.lower() for c in split_row(line)) == TABLE_HEADER:
            start = i
            break
    if start is None:
        raise MapError("no module table (a header row `| folder | owns | may include |`) in the map")
    table = {}
    for line in lines[start + 2:]:
        if not line.lstrip().startswith("|"):
            break
        cells = split_row(line)
        if len(cells) != 3:
            raise MapError(f"a module table row without three cells: {line.strip()}")
        folder = re.fullmatch(r"`src/([A-Za-z0-9_]+)/?`", cells[0])
        if not folder:
            continue
        module = folder.group(1)
        if module in table:
            raise MapError(f"module {module} has two rows in the module table")
        table[module] = set(re.findall(r"`([A-Za-z0-9_]+)`", strip_notes(cells[2])))
    if not table:
        raise MapError("the module table has no `src/...` row")
    return table


def find_cycle(graph):
    """One cycle of the directed graph {node: targets} as a list of nodes
    (first node repeated at the end), or None."""
    state = {}  # node -> 1 on the current path, 2 done
    path = []

    def visit(node):
        state[node] = 1
        path.append(node)
        for target in sorted(graph.get(node, ())):
            if state.get(target) == 1:
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target)
                if found:
                    return found
        path.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def scan_tree(src):
    """The tree's modules, its module edges {(source, target): first file}
    and its finer edges (commands families and core) in the same form."""
    modules = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    module_set = set(modules)
    edges, finer = {}, {}
    for module in modules:
        for folder, dirs, files in os.walk(os.path.join(src, module)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                where = os.path.relpath(path, src)
                parts = where.split(os.sep)
                family = None
                if module == COMMANDS:
                    family = COMMANDS_CORE if len(parts) == 2 else COMMANDS + "/" + parts[1]
                with open(path, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if not m or m.group(1) not in module_set:
                            continue
                        target, rest = m.group(1), m.group(2)
                        if target != module:
                            edges.setdefault((module, target), where)
                        if family == COMMANDS_CORE and target == "worker":
                            finer.setdefault((COMMANDS_CORE, "worker"), where)
                        if family and family != COMMANDS_CORE and target == COMMANDS and "/" in rest:
                            other = COMMANDS + "/" + rest.split("/")[0]
                            if other != family:
                                finer.setdefault((family, other), where)
    return modules, edges, finer


def check(src, map_text, pending=None):
    """(listing lines, failure lines) of the tree under src against the map."""
    if pending is None:
        pending = PENDING
    failures = []
    try:
        table = read_table(map_text)
    except MapError as e:
        return [], [str(e)]
    for module, allowed in sorted(table.items()):
        for name in sorted(allowed - set(table)):
            failures.append(f"the map's row of {module} names {name}, which has no row")
    cycle = find_cycle(table)
    if cycle:
        failures.append("the map's may-include column has a cycle: " + " -> ".join(cycle))

    modules, edges, finer = scan_tree(src)
    for module in modules:
        if module not in table:
            failures.append(f"src/{module} has no row in the map's module table")

    waived = {(s, t): why for s, t, why in pending}
    used = set()
    listing = []
    kept = {}
    for (source, target), where in sorted(edges.items()):
        note = ""
        if source in table and target not in table[source]:
            if (source, target) in waived:
                used.add((source, target))
                note = f"   PENDING ({waived[(source, target)]}; {where})"
            else:
                note = f"   FORBIDDEN (not in the map's may-include column of {source}; {where})"
                failures.append(f"{source} -> {target}: not in the map's may-include column ({where})")
                kept.setdefault(source, set()).add(target)
        else:
            kept.setdefault(source, set()).add(target)
        listing.append(f"{source} -> {target}{note}")

    for (source, target), where in sorted(finer.items()):
        if source == COMMANDS_CORE:
            rule = "the commands core includes no worker header"
        else:
            rule = "no command family includes another"
        if (source, target) in waived:
            used.add((source, target))
            listing.append(f"{source} -> {target}   PENDING ({waived[(source, target)]}; {where})")
        else:
            listing.append(f"{source} -> {target}   FORBIDDEN ({rule}; {where})")
            failures.append(f"{source} -> {target}: {rule} ({where})")

    cycle = find_cycle(kept)
    if cycle:
        failures.append("folder cycle: " + " -> ".join(cycle))

    present = set(modules)
    for source, target, _ in pending:
        owner = source.split("/")[0].split(" ")[0]
        if owner in present and (source, target) not in used:
            failures.append(f"pending exception {source} -> {target} is no longer needed: "
                            "remove it from PENDING in scripts/check_include_edges.py")
    return listing, failures


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    src = argv[1]
    map_path = argv[2] if len(argv) == 3 else os.path.join(src, "..", "docs", "architecture.md")
    try:
        with open(map_path, encoding="utf-8") as f:
            map_text = f.read()
    except OSError as e:
        print(f"cannot read the map {map_path}: {e.strerror}", file=sys.stderr)
        return 2
    listing, failures = check(src, map_text)
    for line in listing:
        print(line)
    for line in failures:
        print("FAIL: " + line, file=sys.stderr)
    if failures:
        print(f"{len(failures)} include rule failure(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
