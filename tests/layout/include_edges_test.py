#!/usr/bin/env python3
"""Cases for scripts/check_include_edges.py: small source trees with a map
beside them, built in a temporary folder, that the check accepts or
rejects (forbidden edges, folder cycles, folders without a row, family to
family includes, worker headers in the commands core, stale exceptions),
and trees that the stage-loop rule accepts or rejects."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import check_include_edges as checker  # noqa: E402

# The map of every case: base at the bottom, then records, storage, worker,
# commands and shell; `app` has a row but no folder in most trees.
MAP = """# Map
Some text before the table, with a `src/other` mention and a | pipe.

| folder | owns | may include |
|---|---|---|
| `src/shell` | the window | `base`, `commands` (the handlers), `worker` |
| `src/commands` | the handlers | `base`, `records` (rows (and their forms), never `shell`), `storage`, `worker` |
| `src/worker` | the workers | `base`, `records` |
| `src/storage` | the catalogue | `base`, `records` |
| `src/records` | the records | `base` |
| `src/app` | not in the tree yet | `base` |
| `src/base` | the primitives | nothing of the program |
| `ui/` | the page | the backend only through commands |

## Next section
"""

# name -> (files {path: text}, map text or None for MAP, pending list).
ACCEPTED = {
    "edges in the column": ({
        "base/result.h": "",
        "records/row.h": '#include "base/result.h"\n',
        "storage/db.cc": '#include "records/row.h"\n#include "base/result.h"\n',
        "shell/main.cc": '#include "commands/table.h"\n#include "worker/child.h"\n',
        "commands/table.h": '#include "storage/db.h"\n',
        "worker/child.h": "",
    }, None, []),
    "include of a folder that is no module": ({
        "records/row.h": '#include "support/fake.h"\n#include <sqlite3.h>\n#include "row_parts.h"\n',
    }, None, []),
    "a family includes the core": ({
        "commands/table.h": "",
        "commands/media/list.cc": '#include "commands/table.h"\n#include "commands/media/row.h"\n',
        "commands/media/row.h": "",
    }, None, []),
    "a family folder deeper down includes its own family": ({
        "commands/analysis/tasks/loop.cc": '#include "commands/analysis/failures.h"\n',
        "commands/analysis/failures.h": "",
    }, None, []),
    "the core includes a family": ({
        "commands/registry.cc": '#include "commands/media/media_commands.h"\n',
        "commands/media/media_commands.h": "",
    }, None, []),
    "a family includes a worker header": ({
        "commands/playback/thumbs.cc": '#include "worker/pool.h"\n',
        "worker/pool.h": "",
    }, None, []),
    "files that are no sources are not read": ({
        "records/notes.txt": '#include "storage/db.h"\n',
        "storage/db.h": "",
    }, None, []),
    "a pending edge": ({
        "records/row.h": '#include "storage/db.h"\n',
        "storage/db.h": "",
    }, None, [("records", "storage", "moves out")]),
    "a pending edge that closes a cycle": ({
        "records/row.h": '#include "storage/db.h"\n',
        "storage/db.h": '#include "records/row.h"\n',
    }, None, [("records", "storage", "moves out")]),
    "a pending family edge": ({
        "commands/works/hide.cc": '#include "commands/roots/dialogs.h"\n',
        "commands/roots/dialogs.h": "",
    }, None, [("commands/works", "commands/roots", "dialogs move to the core")]),
    "a pending worker header in the core": ({
        "commands/state.h": '#include "worker/pool.h"\n',
        "worker/pool.h": "",
    }, None, [(checker.COMMANDS_CORE, "worker", "a service handle instead")]),
    "a pending line for a module not in the tree": ({
        "base/result.h": "",
    }, None, [("app", "storage", "not here")]),
    "a command holds the catalogue handle, its error and the awaited calls": ({
        "commands/media/media_commands.cc": (
            '#include "storage/storage.h"\n#include "storage/storage_error.h"\n'
            '#include "storage/awaited.h"\n#include "storage/id_list.h"\n'
            '#include "commands/catalogue_task.h"\n#include "catalog/media_list.h"\n'
            'const char* code = "UPDATE_FAILED"; const char* t = "SELECTED";\n'
            'auto read = catalog::read_media_page(db, "corvale::commands::SELECT");\n'),
        "commands/catalogue_task.h": '#include "storage/awaited.h"\n',
        "storage/storage.h": "", "storage/storage_error.h": "", "storage/awaited.h": "",
        "storage/id_list.h": "",
    }, None, []),
    "SQL in a comment of a command source": ({
        "commands/works/hide.h": '//   std::string sql = "SELECT id FROM work WHERE " + part;\n',
    }, None, []),
    "SQL and SQL headers outside the commands": ({
        "storage/db.cc": '#include <sqlite3.h>\n#include "storage/statement.h"\n'
                         'auto sql = "SELECT id FROM work";\n',
        "storage/statement.h": "",
    }, None, []),
    "a pending command source with SQL": ({
        "commands/media/list.cc": '#include <sqlite3.h>\nauto sql = "SELECT id FROM media_item";\n',
    }, None, [("commands/media/list.cc", checker.SQL_ACCESS, "moves to catalog/")]),
}

REJECTED = {
    "edge not in the column": ({
        "records/row.h": '#include "storage/db.h"\n',
        "storage/db.h": "",
    }, None, [], "records -> storage"),
    "edge to a module above": ({
        "worker/child.cc": '  #  include "commands/table.h"\n',
        "commands/table.h": "",
    }, None, [], "worker -> commands"),
    "a folder without a row": ({
        "tools/run.h": '#include "base/result.h"\n',
        "base/result.h": "",
    }, None, [], "src/tools has no row"),
    "a module in a cell without a row": ({
        "base/result.h": "",
    }, MAP.replace("`base`, `records` |\n| `src/storage`", "`base`, `recrods` |\n| `src/storage`"),
        [], "names recrods"),
    "a cycle in the column": ({
        "base/result.h": "",
    }, MAP.replace("| `src/records` | the records | `base` |",
                   "| `src/records` | the records | `base`, `storage` |"),
        [], "may-include column has a cycle"),
    "a folder cycle in the tree": ({
        "records/row.h": '#include "storage/db.h"\n',
        "storage/db.h": '#include "records/row.h"\n',
    }, MAP.replace("| `src/records` | the records | `base` |",
                   "| `src/records` | the records | `base`, `storage` |"),
        [], "folder cycle: records -> storage -> records"),
    "family to family": ({
        "commands/works/hide.cc": '#include "commands/roots/dialogs.h"\n',
        "commands/roots/dialogs.h": "",
    }, None, [], "commands/works -> commands/roots"),
    "a worker header in the commands core": ({
        "commands/state.h": '#include "worker/pool.h"\n',
        "worker/pool.h": "",
    }, None, [], "commands core includes no worker header"),
    "a pending line the tree no longer needs": ({
        "records/row.h": '#include "base/result.h"\n',
        "base/result.h": "",
    }, None, [("records", "storage", "moved already")], "no longer needed"),
    "a family source includes the SQLite API": ({
        "commands/media/list.h": '#include <sqlite3.h>\n',
    }, None, [], "commands/media/list.h: a command source includes no SQL header"),
    "a family source includes a storage statement header": ({
        "commands/tags/tags.cc": '#  include "storage/statement.h"\n',
        "storage/statement.h": "",
    }, None, [], "line 1 includes storage/statement.h"),
    "a family source includes a schema header": ({
        "commands/tags/tags.cc": '#include "storage/schema/v12.h"\n',
        "storage/schema/v12.h": "",
    }, None, [], "includes storage/schema/v12.h"),
    "a core source holds SQL text": ({
        "commands/queue.cc": 'const char* kSql =\n    "WITH RECURSIVE q(n) AS (SELECT 1) SELECT n FROM q";\n',
    }, None, [], "commands/queue.cc: a command source includes no SQL header and holds no SQL text "
                 "(line 2 holds SQL text)"),
    "SQL text in a raw string of a command source": ({
        "commands/works/purge.cc": 'auto sql = R"(DELETE FROM work WHERE id = ?1)";\n',
    }, None, [], "commands/works/purge.cc"),
    "a pending command source that no longer needs it": ({
        "commands/media/list.cc": '#include "catalog/media_list.h"\n',
    }, None, [("commands/media/list.cc", checker.SQL_ACCESS, "moved")], "no longer needed"),
    "a map without the table": ({
        "base/result.h": "",
    }, "# Map\n\n| folder | what |\n|---|---|\n| `src/base` | x |\n", [], "no module table"),
}


def run(files, map_text, pending):
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, "src")
        os.makedirs(src)
        for path, text in files.items():
            full = os.path.join(src, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        return checker.check(src, MAP if map_text is None else map_text, pending)


class Cases(unittest.TestCase):
    def test_accepted(self):
        for name, (files, map_text, pending) in ACCEPTED.items():
            with self.subTest(name):
                _, failures = run(files, map_text, pending)
                self.assertEqual(failures, [])

    def test_rejected(self):
        for name, (files, map_text, pending, expected) in REJECTED.items():
            with self.subTest(name):
                _, failures = run(files, map_text, pending)
                self.assertTrue(any(expected in line for line in failures), failures)

    def test_table_reading(self):
        table = checker.read_table(MAP)
        self.assertEqual(table["commands"], {"base", "records", "storage", "worker"})
        self.assertEqual(table["base"], set())
        self.assertNotIn("ui", table)
        self.assertIn("app", table)

    def test_pending_edges_are_listed(self):
        listing, failures = run({"records/row.h": '#include "storage/db.h"\n', "storage/db.h": ""},
                                None, [("records", "storage", "moves out")])
        self.assertEqual(failures, [])
        self.assertTrue(any(line.startswith("records -> storage   PENDING (moves out")
                            for line in listing), listing)


# The stage-loop rule's cases: files {path: text}, the hook files and the
# pending loops (the queue's own claims are QUEUE_FILES).
LOOP = "claim_job(storage, owner);\nfail_job(storage, job, code);\n"
RUNNER = "auto run = run_stage_pass(pass);\n"
HOOKS = {"worker/media/media_jobs.cc": "services/media/media_stage.cc"}

LOOPS_ACCEPTED = {
    "the runner itself": ({"services/stage/stage_pass.cc": LOOP + RUNNER}, []),
    "a pass in services/ that runs the runner": ({"services/gen/runner.cc": LOOP + RUNNER}, []),
    "hooks whose pass runs the runner": ({
        "worker/media/media_jobs.cc": LOOP,
        "services/media/media_stage.cc": RUNNER,
    }, []),
    "the queue's own claim": ({"jobs/lease/claim.cc": LOOP}, []),
    "a pending loop": ({"jobs/probe/probe_pass.cc": LOOP}, [("jobs/probe/probe_pass.cc", "later")]),
    "a claim without a failure record": ({"worker/vision/vision_pass.cc": "claim_job_async(s);\n"}, []),
    "names in comments only": ({"worker/loop.cc": "// claim_job(a); then fail_job(b)\n"}, []),
    "a header declaring both": ({"jobs/lease/claim.h": LOOP}, []),
}

LOOPS_REJECTED = {
    "a loop of its own in worker/": ({"worker/own/loop.cc": LOOP}, [],
                                     "worker/own/loop.cc claims jobs and records failures outside"),
    "a loop in services/ that does not run the runner": ({"services/gen/runner.cc": LOOP}, [],
                                                         "services/gen/runner.cc claims jobs"),
    "hooks whose pass does not run the runner": ({
        "worker/media/media_jobs.cc": LOOP,
        "services/media/media_stage.cc": "",
    }, [], "its pass services/media/media_stage.cc does not run the stage runner"),
    "the runner called outside services/": ({"worker/media/pass.cc": RUNNER}, [],
                                            "worker/media/pass.cc calls the stage runner"),
    "a pending loop that is gone": ({"jobs/probe/probe_pass.cc": "claim_probe_jobs(s);\n"},
                                    [("jobs/probe/probe_pass.cc", "later")],
                                    "pending stage loop jobs/probe/probe_pass.cc is no stage loop"),
}


def run_loops(files, pending):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        return checker.stage_loop_check(root, HOOKS, checker.QUEUE_FILES, pending)


class StageLoops(unittest.TestCase):
    def test_accepted(self):
        for name, (files, pending) in LOOPS_ACCEPTED.items():
            with self.subTest(name):
                _, failures = run_loops(files, pending)
                self.assertEqual(failures, [])

    def test_rejected(self):
        for name, (files, pending, expected) in LOOPS_REJECTED.items():
            with self.subTest(name):
                _, failures = run_loops(files, pending)
                self.assertTrue(any(expected in line for line in failures), failures)

    def test_pending_loops_are_listed(self):
        listing, _ = run_loops({"jobs/probe/probe_pass.cc": LOOP},
                               [("jobs/probe/probe_pass.cc", "later")])
        self.assertIn("stage loop jobs/probe/probe_pass.cc   PENDING (later)", listing)


if __name__ == "__main__":
    unittest.main()
