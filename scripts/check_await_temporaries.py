#!/usr/bin/env python3
"""Fails when a full expression that holds a `co_await` also builds an
object with braces: a lambda, or a `Type{...}` / `{...}` initializer.

g++ 12 destroys aggregate-initialized temporaries (lambda closures among
them) of a full expression that suspends twice: a captured `shared_ptr`
loses a reference on each pass, a captured `std::function` or string is
freed twice. A constructor call with parentheses is not affected. The safe
form builds the object, or the whole awaited call, as a named local first:

    auto call = run_blocking([db] { return read(db); });
    auto rows = co_await std::move(call);

Braces of a braced constructor call are flagged too (the check reads text,
not types); name those as well.

Usage: check_await_temporaries.py ROOT [ROOT...]   (folders or files)
  exit 0: no such expression; 1: each one is listed as FILE:LINE.
"""
import os
import re
import sys

SOURCE_ENDINGS = (".cc", ".h", ".cpp", ".hpp")
CONDITION_KEYWORDS = ("if", "while", "for", "switch")


def strip_comments_and_strings(text):
    """Blanks comments and literal contents, keeping offsets and newlines."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:end]))
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                # A digit separator (1'000'000), not a character literal.
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * max(0, j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def expression_bounds(code, pos):
    """The full expression around the `co_await` at `pos`: (start, end)."""
    # Backwards to the statement's start, or the open parenthesis of a
    # condition, skipping balanced groups.
    depth = 0
    i = pos - 1
    start = 0
    while i >= 0:
        c = code[i]
        if c in ")]":
            depth += 1
        elif c in "([":
            if depth == 0:
                before = code[:i].rstrip()
                word = re.search(r"(\w+)$", before)
                if c == "(" and word and word.group(1) in CONDITION_KEYWORDS:
                    start = i + 1
                    break
                # An argument list or index: keep going outwards.
            else:
                depth -= 1
        elif c == "}":
            after = code[i + 1:pos].lstrip()
            if depth == 0 and not (after and after[0] in ",).]+-*/%&|^<>=?:"):
                start = i + 1  # a block's end
                break
            depth += 1  # the end of a braced list or lambda in the expression
        elif c == "{":
            if depth == 0:
                # Either a block's opening or a braced list that holds the
                # co_await; a braced list means the expression goes on.
                before = code[:i].rstrip()
                if re.search(r"([)\]{};:]|\b(else|do|try|mutable|noexcept)|->\s*[\w:<>, *&]+)$", before):
                    start = i + 1
                    break
                depth = 0  # braced initializer: part of the expression
            else:
                depth -= 1
        elif c == ";" and depth == 0:
            start = i + 1
            break
        i -= 1
    # Forwards to the end of the statement or the condition.
    depth = 0
    j = pos
    n = len(code)
    end = n
    while j < n:
        c = code[j]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                end = j
                break
            depth -= 1
        elif c == ";" and depth == 0:
            end = j
            break
        j += 1
    return start, end


def check_file(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    if "co_await" not in text:
        return []
    code = strip_comments_and_strings(text)
    found = []
    seen = set()
    for m in re.finditer(r"\bco_await\b", code):
        start, end = expression_bounds(code, m.start())
        if (start, end) in seen:
            continue
        seen.add((start, end))
        if "{" in code[start:end]:
            line = code.count("\n", 0, m.start()) + 1
            found.append((path, line))
    return found


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = []
    for root in argv[1:]:
        if os.path.isfile(root):
            found += check_file(root)
            continue
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    found += check_file(os.path.join(folder, name))
    for path, line in sorted(found):
        print(f"{path}:{line}: a co_await expression builds a braced temporary; name it first")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
