#!/usr/bin/env python3
"""Fails when code under a source folder decides on a failure by its text.

A failure that a caller branches on has a type (an enum, a variant, an
ErrorCode); its text is written once, for people and for the interface, and
read by no code of the back end. The check reads every .h and .cc file below
the folder, drops comments, and flags a line where one of these holds (the
first that does names the line):

  error-compare  a failure value (`x.error()`, `x.error().text()`,
                 `x.error().message`, `e.what()`) compared with == or != to a
                 string literal, a `std::string(...)` or a `k...` constant;
  error-parse    a failure value taken apart: `.starts_with(`, `.ends_with(`,
                 `.find(`, `.rfind(`, `.compare(` or `.substr(` called on one
                 of the values above;
  code-prefix    `starts_with(`, `ends_with(`, `find(` or `rfind(` with a
                 code-like literal ("FILE_CHANGED", "PREVIEW_BUSY": upper case
                 with an underscore) or a lower-case code prefix
                 ("analysis_partial_": lower-case words joined by and ending
                 in an underscore) as an argument (the first, or the one
                 after the text in the free-function form); or called on a
                 value whose name says it is a failure's text or code (as for
                 code-compare) with a lower-case code ("analysis_partial") or
                 a `k...Prefix`/`k...Code`/`k...Error` constant;
  code-compare   a value whose name says it is a failure's text or code
                 (error, err, failure, reason, message, what, code, text in
                 its name) compared with == or != to a code-like literal
                 (upper case with an underscore, or lower-case words joined by
                 underscores) or to a `k...Code`/`k...Error` constant.

ALLOWED lists the places that still branch on a text, each with the reason
and the work that removes it; the check fails on an entry that no longer
matches anything, so the list only shrinks.

Usage: check_error_text_branches.py SRC_DIR
Exit 0: no failure.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".cc")

FAILURE_VALUE = r"(?:\.error\(\)(?:\.text\(\)|\.message\b|\.what\(\))?|\bwhat\(\))"
UPPER_CODE = r'"[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+(?:\.[a-z][a-z0-9_]*)?[^"]*"'
LOWER_CODE = r'"[a-z][a-z0-9]*(?:_[a-z0-9]+)+"'
LOWER_PREFIX = r'"[a-z][a-z0-9]*(?:_[a-z0-9]+)*_"'
PREFIX_CONSTANT = r"\bk[A-Z]\w*(?:Prefix|Code|Error)\b"
CODE_CONSTANT = r"\bk[A-Z]\w*(?:Code|Error)\b"
TEXTISH_NAME = r"\b\w*(?:error|err|fail|failure|reason|message|what|code|text)\w*(?:\(\))?"

RULES = [
    ("error-compare",
     re.compile(FAILURE_VALUE + r'\s*(?:==|!=)\s*(?:"|std::string\b|k[A-Z])'
                r'|(?:"[^"]*"|\bk[A-Z]\w*)\s*(?:==|!=)\s*\w+' + FAILURE_VALUE)),
    ("error-parse",
     re.compile(FAILURE_VALUE + r"(?:\.|->)(?:starts_with|ends_with|find|rfind|compare|substr)\(")),
    ("code-prefix",
     re.compile(r"\b(?:starts_with|ends_with|find|rfind)\((?:[^()]*,\s*)?(?:" + UPPER_CODE + "|"
                + LOWER_PREFIX + ")"
                r"|" + TEXTISH_NAME + r"(?:\.|->)(?:starts_with|ends_with|find|rfind)\(\s*(?:"
                + LOWER_CODE + "|" + PREFIX_CONSTANT + ")")),
    ("code-compare",
     re.compile(TEXTISH_NAME + r"\s*(?:==|!=)\s*(?:" + UPPER_CODE + "|" + LOWER_CODE + "|"
                + CODE_CONSTANT + ")"
                r"|(?:" + UPPER_CODE + "|" + LOWER_CODE + "|" + CODE_CONSTANT + r")\s*(?:==|!=)\s*"
                + TEXTISH_NAME)),
]

# (path below SRC_DIR, rule, reason). Each entry must match at least one line.
ALLOWED = []


def strip_comments(text):
    """The text without // and /* */ comments (string literals kept)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j == -1 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            block = text[i:n if j == -1 else j + 2]
            out.append("\n" * block.count("\n"))
            i = n if j == -1 else j + 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def check_text(text):
    """(line number, rule, line) for each flagged line of one source text."""
    found = []
    for number, line in enumerate(strip_comments(text).split("\n"), 1):
        for name, rule in RULES:
            if rule.search(line):
                found.append((number, name, line.strip()))
                break
    return found


def check_tree(src_dir, allowed=ALLOWED):
    """The failures of a tree: flagged lines not allowed, and unused allowances."""
    failures, used = [], set()
    allow = {(path, rule) for path, rule, _ in allowed}
    for root, dirs, files in os.walk(src_dir):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src_dir).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for number, rule, line in check_text(text):
                if (rel, rule) in allow:
                    used.add((rel, rule))
                    continue
                failures.append(f"{rel}:{number}: {rule}: {line}")
    for path, rule, why in allowed:
        if (path, rule) not in used:
            failures.append(f"{path}: {rule}: allowed but no longer found ({why}); remove the entry")
    return failures


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().split("\n\n")[-2], file=sys.stderr)
        return 2
    failures = check_tree(argv[1])
    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} place(s) decide on a failure by its text", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
