#!/usr/bin/env python3
"""Lists the include edges between the modules under a source folder and
fails on a forbidden one.

A module is a folder directly under the source folder; an edge A -> B is any
`#include "B/..."` in a file below A (B another module). The rules:
  - records includes nothing of storage;
  - storage includes nothing of commands, shell or main;
  - no domain module (anything but commands, shell and main) includes commands;
  - commands includes nothing of shell;
  - jobs includes only base, json, records, storage, scan, catalog,
    resources_budget, runtime, text and transcript, and none of the modules it builds on
    includes jobs;
  - organize includes only base, json, records, storage, runtime, scan,
    catalog and text, and none of the modules it builds on includes organize;
  - worker includes nothing of shell or main, and records nothing of worker
    (the worker channel sits between the records and the supervisors);
  - worker includes nothing of translation (translation's worker client
    builds on worker; the translation engine joins the worker in main);
  - tools includes only base, and packs only base, json and records (both
    sit below audio, worker and translation).

Usage: check_include_edges.py SRC_DIR   (exit 0: no forbidden edge)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')
NOT_DOMAIN = {"commands", "shell", "main"}
JOBS_MAY_INCLUDE = {"base", "json", "records", "storage", "scan", "catalog", "resources_budget",
                    "runtime", "text", "transcript"}
BELOW_JOBS = JOBS_MAY_INCLUDE | {"probes", "app"}
ORGANIZE_MAY_INCLUDE = {"base", "json", "records", "storage", "runtime", "scan", "catalog", "text"}
BELOW_ORGANIZE = ORGANIZE_MAY_INCLUDE | {"app"}


def forbidden(source, target):
    """The broken rule's text, or None when the edge is allowed."""
    if source == "records" and target == "storage":
        return "records includes nothing of storage"
    if source == "storage" and target in ("commands", "shell", "main"):
        return "storage includes nothing of commands, shell or main"
    if source not in NOT_DOMAIN and target == "commands":
        return "no domain module includes commands"
    if source == "commands" and target == "shell":
        return "commands includes nothing of shell"
    if source == "jobs" and target not in JOBS_MAY_INCLUDE:
        return "jobs includes only " + ", ".join(sorted(JOBS_MAY_INCLUDE))
    if source in BELOW_JOBS and target == "jobs":
        return "the modules jobs builds on include nothing of jobs"
    if source == "organize" and target not in ORGANIZE_MAY_INCLUDE:
        return "organize includes only " + ", ".join(sorted(ORGANIZE_MAY_INCLUDE))
    if source in BELOW_ORGANIZE and target == "organize":
        return "the modules organize builds on include nothing of organize"
    if source == "worker" and target in ("shell", "main"):
        return "worker includes nothing of shell or main"
    if source == "records" and target == "worker":
        return "records includes nothing of worker"
    if source == "worker" and target == "translation":
        return "worker includes nothing of translation"
    if source == "tools" and target != "base":
        return "tools includes only base"
    if source == "packs" and target not in ("base", "json", "records"):
        return "packs includes only base, json and records"
    return None


def edges_of(src):
    modules = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    edges = {}  # (source, target) -> first file that makes the edge
    for module in modules:
        for folder, _, files in os.walk(os.path.join(src, module)):
            for name in sorted(files):
                if not name.endswith((".h", ".cc", ".c", ".in")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if m and m.group(1) in modules and m.group(1) != module:
                            edges.setdefault((module, m.group(1)), os.path.relpath(path, src))
    return edges


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    edges = edges_of(argv[1])
    failures = 0
    for (source, target), where in sorted(edges.items()):
        rule = forbidden(source, target)
        print(f"{source} -> {target}" + (f"   FORBIDDEN ({rule}; {where})" if rule else ""))
        failures += rule is not None
    if failures:
        print(f"{failures} forbidden include edge(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
