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
  - a command source (any file below src/commands/, core or family) that
    includes a header of SQL_HEADERS directly, or that holds SQL text: a
    string literal, outside a `//` comment line, that starts with one of
    SQL_WORDS followed by a blank or "(" (the literal "SELECT id FROM work"
    or "WITH x AS (...", never "UPDATE_FAILED"). A command reads its
    arguments, calls the module that owns the data and writes its answer; it
    may hold the catalogue handle (storage/storage.h), name the storage
    error (storage/storage_error.h), run a module's function on the read
    pool or the writer (storage/awaited.h, commands/catalogue_task.h) and
    check the id lists it is sent (storage/id_list.h), but it prepares no
    statement and writes no SQL;
  - an exception in PENDING below that the tree no longer needs;
  - a stage loop outside the stage runner's module (see STAGE LOOPS below),
    or a call of the runner outside src/services/;
  - a line of PENDING_LOOPS that the tree no longer needs.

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
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s+["<]([^">]+)[">]')
SOURCE_SUFFIXES = (".h", ".cc", ".c", ".in")
COMMANDS = "commands"
COMMANDS_CORE = "commands (core)"
TABLE_HEADER = ("folder", "owns", "may include")

# The headers no command source includes: the SQLite API and the storage
# module's statement, connection and query layers (every header of
# storage/schema/ too). What the commands may use of storage is the handle,
# its error, the awaited calls and the id list check (see the docstring).
SQL_HEADERS = {
    "sqlite3.h",
    "storage/statement.h",
    "storage/query_helpers.h",
    "storage/read_pool.h",
    "storage/connection.h",
    "storage/writer_thread.h",
    "storage/migrations.h",
    "storage/strict_columns.h",
    "storage/lock_file.h",
    "storage/database_path.h",
}
SQL_HEADER_FOLDERS = ("storage/schema/",)
SQL_WORDS = ("SELECT", "INSERT", "UPDATE", "DELETE", "WITH", "CREATE", "REPLACE")
SQL_TEXT = re.compile(r'(?<![A-Za-z0-9_])(?:u8|R)?"(?:\w*\()?(?:' + "|".join(SQL_WORDS) + r')[ (]')
# The target of a PENDING line that waives the SQL rule for one command source
# (its source is the file's path below the source folder).
SQL_ACCESS = "storage or SQL"

# PENDING: edges the target layout forbids that today's tree still has. Each
# line is (source, target, why). A source or target is a module name, a
# command family "commands/<family>", or COMMANDS_CORE for the files directly
# in src/commands/. A line whose target is SQL_ACCESS names one command
# source by its path below the source folder ("commands/media/media_list.cc")
# that still includes a header of SQL_HEADERS or holds SQL text. Empty this
# list as the moves land; the check fails on a line the tree no longer needs.
PENDING = [
]


# STAGE LOOPS. Every background job stage runs its claim-run-record loop on
# the stage runner (src/services/stage/stage_pass.h). A stage loop is a .cc
# file below the source folder that calls one of CLAIM_CALLS (it claims
# jobs) and one of FAIL_CALLS (it records a failed attempt); comments are not
# read. A stage loop may be only:
#   - below RUNNER_DIR (the runner itself);
#   - one of QUEUE_FILES: the job queue's own claims, which fail a job whose
#     path they refuse while claiming;
#   - a stage's pass on the runner: a file below src/services/ that calls one
#     of RUNNER_CALLS;
#   - a stage's hook file in STAGE_HOOKS, whose pass (the file it maps to,
#     below src/services/) calls one of RUNNER_CALLS;
#   - a line of PENDING_LOOPS (a stage that still has its own loop, and why).
# And no file outside src/services/ calls one of RUNNER_CALLS: the passes
# that hand a stage's hooks to the runner live in the stage's own folder
# there.
CLAIM_CALLS = ("claim_job", "claim_job_async", "claim_job_with_focus", "claim_generate_job",
               "claim_probe_job", "claim_probe_jobs", "claim_translate_job")
FAIL_CALLS = ("fail_job", "fail_job_for_invalid_path", "fail_probe_over_budget")
RUNNER_CALLS = ("run_stage_pass", "settle_failed_attempt", "run_stage_batch_pass")
RUNNER_DIR = "services/stage"
SERVICES = "services"
QUEUE_FILES = ("jobs/lease/claim.cc", "jobs/probe/probe_queue.cc", "jobs/generate/generate_claim.cc")
STAGE_HOOKS = {
    "worker/media_supervisor/media_jobs.cc": "services/media/media_stage.cc",
    "semantic_service/runner/siglip_job.cc": "services/semantic/process_next.cc",
    "translation/stage/translate_job_steps.cc": "services/translate/translate_driver.cc",
    "jobs/catalog_link/link_stage.cc": "services/catalog_link/link_pass.cc",
}
# (file, why). Empty this list as the stages move; the check fails on a
# line whose file is no stage loop any more.
PENDING_LOOPS = []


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


def sql_access(lines):
    """What in a command source's lines breaks the SQL rule: (line number,
    what) pairs, the SQL headers first."""
    found = []
    for number, line in enumerate(lines, 1):
        m = ANY_INCLUDE.match(line)
        if m:
            header = m.group(1)
            if header in SQL_HEADERS or header.startswith(SQL_HEADER_FOLDERS):
                found.append((number, "includes " + header))
            continue
        if line.lstrip().startswith("//"):
            continue
        if SQL_TEXT.search(line):
            found.append((number, "holds SQL text"))
    return found


def scan_tree(src):
    """The tree's modules, its module edges {(source, target): first file},
    its finer edges (commands families and core) in the same form, and the
    command sources that break the SQL rule {path: first (line, what)}."""
    modules = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    module_set = set(modules)
    edges, finer, sql = {}, {}, {}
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
                    lines = f.read().splitlines()
                if family:
                    found = sql_access(lines)
                    if found:
                        sql[where.replace(os.sep, "/")] = found[0]
                for line in lines:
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
    return modules, edges, finer, sql


def calls_in(path, names):
    """The names of `names` that the file calls (a name followed by an
    opening parenthesis, outside // comments)."""
    pattern = re.compile(r"\b(" + "|".join(map(re.escape, names)) + r")\s*\(")
    found = set()
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            found.update(pattern.findall(line.split("//", 1)[0]))
    return found


def stage_loop_check(src, hooks=None, queue_files=None, pending_loops=None):
    """(listing lines, failure lines) of the stage-loop rule (STAGE LOOPS
    above) over the tree under src."""
    hooks = STAGE_HOOKS if hooks is None else hooks
    queue_files = QUEUE_FILES if queue_files is None else queue_files
    pending_loops = PENDING_LOOPS if pending_loops is None else pending_loops
    waived = dict(pending_loops)
    loops, runner_callers = [], set()
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            where = os.path.relpath(path, src).replace(os.sep, "/")
            if calls_in(path, RUNNER_CALLS):
                runner_callers.add(where)
            if name.endswith(".cc") and calls_in(path, CLAIM_CALLS) and calls_in(path, FAIL_CALLS):
                loops.append(where)
    listing, failures, used = [], [], set()
    for where in sorted(runner_callers):
        if not where.startswith(SERVICES + "/"):
            failures.append(f"{where} calls the stage runner: only the stages' passes in "
                            f"src/{SERVICES}/ do")
    for where in loops:
        if where.startswith(RUNNER_DIR + "/") or where in queue_files:
            continue
        if where.startswith(SERVICES + "/") and where in runner_callers:
            listing.append(f"stage loop {where}: on the runner")
            continue
        if where in hooks:
            if hooks[where] in runner_callers:
                listing.append(f"stage loop {where}: hooks of the runner's pass {hooks[where]}")
                continue
            failures.append(f"{where} claims jobs and records failures, and its pass "
                            f"{hooks[where]} does not run the stage runner")
            continue
        if where in waived:
            used.add(where)
            listing.append(f"stage loop {where}   PENDING ({waived[where]})")
            continue
        failures.append(f"{where} claims jobs and records failures outside the stage runner: "
                        f"run the stage on run_stage_pass (src/{RUNNER_DIR}/)")
    for where, _ in pending_loops:
        if where not in used and os.path.isdir(os.path.join(src, where.split("/")[0])):
            failures.append(f"pending stage loop {where} is no stage loop any more: remove it from "
                            "PENDING_LOOPS in scripts/check_include_edges.py")
    return listing, failures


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

    modules, edges, finer, sql = scan_tree(src)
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

    for where, (number, what) in sorted(sql.items()):
        if (where, SQL_ACCESS) in waived:
            used.add((where, SQL_ACCESS))
            listing.append(f"{where}   PENDING ({waived[(where, SQL_ACCESS)]}; line {number} {what})")
        else:
            listing.append(f"{where}   FORBIDDEN (a command source prepares no SQL; line {number} {what})")
            failures.append(f"{where}: a command source includes no SQL header and holds no SQL text "
                            f"(line {number} {what})")

    cycle = find_cycle(kept)
    if cycle:
        failures.append("folder cycle: " + " -> ".join(cycle))

    loop_listing, loop_failures = stage_loop_check(src)
    listing.extend(loop_listing)
    failures.extend(loop_failures)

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
