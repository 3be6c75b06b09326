#!/usr/bin/env python3
"""Fails when the program binary still holds a symbol of code that was
removed: a dead helper kept alive by the link (the old whole-archive link of
the command library kept every static registration and everything it
reached), or a second copy of a shared primitive that came back.

Each pattern is a regular expression matched against the demangled names
that `nm -C` lists.

Usage: check_removed_symbols.py NM BINARY [EXTRA_PATTERN...]
  (exit 0: no listed symbol found; the extra patterns let a test prove that
   a present name is reported)
"""
import re
import subprocess
import sys

REMOVED = [
    # Helpers with no caller left.
    r"\bpath_stem\b",
    r"\bnormalized_title\b",
    r"\brun_desktop_role\b",
    # The statement wrappers that storage::Statement replaced.
    r"\bSqlStatement\b",
    r"\bBrowseStatement\b",
    r"\bsql_statement\b",
    r"\bbrowse_statement\b",
    # The per-module lossy UTF-8 decoders that base/utf8 replaced.
    r"corvale::(catalog|probes|storage|entry|scan|app)::(\(anonymous namespace\)::)?"
    r"(utf8_lossy|decode_utf8_lossy|utf8_sequence)\b",
    r"\bdecode_utf8_lossy\b",
    r"corvale::scan::display_path\b",
    r"corvale::scan::is_well_formed_utf8\b",
    # Per-module copies of the ASCII helpers of base/ascii.h and of
    # base/write_all: the shared ones live directly in corvale::, so any
    # deeper namespace holding one of these names is a copy come back.
    r"corvale::\w+::(\w+::|\(anonymous namespace\)::)*"
    r"(ascii_lower|ascii_iequals|equal_ignoring_ascii_case|is_ascii_space|is_space|"
    r"trim|trim_ascii_space|write_all)(\[abi:\w+\])?\(",
    # The JSON text shims of catalog and app.
    r"corvale::(catalog|app)::(json_quote|append_json_string)\b",
    # Per-module UTF-8 well-formedness checks: base/utf8's live directly in
    # corvale::, so a deeper namespace holding one is a copy come back.
    r"corvale::\w+::(\w+::|\(anonymous namespace\)::)*"
    r"(is_well_formed_utf8|is_utf8|is_valid_utf8|valid_utf8|utf8_valid|utf8_sequence|"
    r"is_well_formed|well_formed_utf8)(\[abi:\w+\])?\(",
    # Semaphores besides runtime's AsyncSemaphore: its permit type and the
    # hand-over of a returned permit belong to corvale::runtime alone (the
    # budget's and the media gate's are built on it).
    r"corvale::(?!runtime::)(\w+::|\(anonymous namespace\)::)*(AsyncSemaphore|SemaphorePermit)\b",
    r"corvale::(?!runtime::)(\w+::|\(anonymous namespace\)::)*\w*(Semaphore|Gate)::give_back\(",
    r"corvale::\w+::(\w+::)*BudgetPermit\b",
    # Statement caches besides storage's (Statement::cached).
    r"corvale::(?!storage::)\w+::(\w+::|\(anonymous namespace\)::)*"
    r"(Statements|StatementCache\w*|ConnectionCache|CachedStatements)::",
    # nlohmann-json: the program reads and writes JSON with its own kit.
    r"\bnlohmann::",
    # Static command registration (needed the whole-archive link).
    r"corvale_registered_",
    # The run-to-end process wrappers that tools/run replaced (base's captured
    # run, the probes' program run, the video tools' capture), and the native
    # tool lookup outside tools/native_tools: the shared ones live in
    # corvale::tools, so any other namespace holding one is a copy come back.
    r"\b(CapturedRunSpec|CapturedRun|CaptureOptions|ProgramOutput)\b",
    r"\b(run_captured|run_tool_capture|run_tool_to_end|resolve_native_tool_or)\b",
    r"corvale::probes::(\w+::|\(anonymous namespace\)::)*run_program\b",
    r"corvale::(?!tools::)(\w+::|\(anonymous namespace\)::)*"
    r"(run_to_end|native_tool_folder|resolve_native_tool|tool_file_url)(\[abi:\w+\])?\(",
    # The second Unicode module of catalog: the UTF-8 forms live in
    # corvale::text alone.
    r"corvale::(?!text::)(\w+::|\(anonymous namespace\)::)*"
    r"(to_nfkc|to_lower_full|count_alphabetic|count_scalars|trim_white_space|is_white_space|"
    r"is_ascii)(\[abi:\w+\])?\(",
    # Errors carried as text: command codes inside a configuration error,
    # and the command layer reading codes back out of error texts.
    r"\bcoded_error\b",
    r"corvale::commands::text_command_error\b",
    r"corvale::commands::scan_error_message\b",
    r"corvale::commands::(\w+::|\(anonymous namespace\)::)*playback_failure\b",
    # The per-stage pass outcomes that jobs::StageOutcome replaced (the media
    # pass and the vision job outcome, each with its own describe): a stage
    # outcome or its describe outside corvale::jobs is a copy come back.
    r"\b(MediaPassOutcome|VisionJobOutcome)\b",
    r"corvale::\w+::(media_pass|vision_outcome)::",
    r"corvale::(?!jobs::)(\w+::|\(anonymous namespace\)::)*"
    r"(describe|outcome_name)(\[abi:\w+\])?\(std::variant<corvale::jobs::stage_outcome::",
]


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    nm, binary = argv[1], argv[2]
    patterns = [re.compile(p) for p in REMOVED + argv[3:]]
    listed = subprocess.run([nm, "-C", binary], capture_output=True, text=True)
    if listed.returncode != 0:
        print(f"{nm} -C {binary} failed: {listed.stderr.strip()}", file=sys.stderr)
        return 2
    found = 0
    for line in listed.stdout.splitlines():
        for pattern in patterns:
            if pattern.search(line):
                print(f"removed code still linked ({pattern.pattern}): {line}")
                found += 1
                break
    if found:
        return 1
    print(f"{binary}: no symbol of removed code")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
