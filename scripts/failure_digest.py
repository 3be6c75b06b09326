#!/usr/bin/env python3
"""Prints a short digest of the tests that failed in a CTest run.

CTest prints a failing test's output where the test ends, often thousands of
lines above the run's last line; a reader who only sees the end of the log
sees the names of the failed tests and nothing of why. This reads the run's
Testing/Temporary/LastTest.log and prints, for each failed test, the lines
that say why (GoogleTest failures with a few lines of their message,
sanitizer reports, Python assertion errors), at most a few lines a test.

usage: failure_digest.py BUILD_DIR [LINES_PER_TEST]
"""
import re
import sys
from pathlib import Path

MARKS = re.compile(
    r"(: Failure$|^Failure$|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|"
    r"AssertionError|^Traceback|terminate called|Segmentation fault|timed out|Timeout)"
)


def failed_blocks(log: str):
    """Yields (test name, output) for each test the log does not mark passed."""
    starts = [m for m in re.finditer(r"^\d+/\d+ Testing: (.+)$", log, flags=re.M)]
    for n, m in enumerate(starts):
        block = log[m.end():starts[n + 1].start() if n + 1 < len(starts) else len(log)]
        out, _, tail = block.partition("<end of output>")
        if "Test Pass" in tail:
            continue
        out = out.split("Output:\n", 1)[-1]
        out = re.sub(r"^-{20,}\n", "", out, count=1)
        yield m.group(1).strip(), out


def digest(out: str, limit: int):
    lines = out.splitlines()
    picked = []
    i = 0
    while i < len(lines) and len(picked) < limit:
        if MARKS.search(lines[i]):
            for line in lines[max(i - 1, 0):i + 6]:
                if len(picked) >= limit:
                    break
                picked.append(line[:300])
            i += 6
        else:
            i += 1
    if not picked:
        picked = [line[:300] for line in lines if line.strip()][-limit:]
    return picked


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    log_path = Path(sys.argv[1]) / "Testing" / "Temporary" / "LastTest.log"
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 12
    if not log_path.is_file():
        print(f"failure digest: no {log_path}")
        return 0
    log = log_path.read_text(errors="replace")
    for name, out in failed_blocks(log):
        print(f"--- why {name} failed:")
        for line in digest(out, limit):
            print("    " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
