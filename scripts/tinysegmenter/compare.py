#!/usr/bin/env python3
"""Compares our TinySegmenter with the reference package under node.

Usage: compare.py SEGMENTER_BINARY CORPUS

Every corpus line is segmented together with lines derived from it (its
NFKC lower-case form, as keywords see it, its first half, and the line
joined with the next), a few hundred in all. Both segmenters read the same
lines on standard input and write tokens joined by U+001F. Exit 0 when every
line agrees, 1 with the differences, 77 (skipped) when node or the reference
package is missing (npm ci in scripts/tinysegmenter).
"""
import os
import shutil
import subprocess
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77


def derived_lines(corpus):
    lines = [l for l in corpus if l and all(ord(c) <= 0xFFFF for c in l)]
    out = []
    for i, line in enumerate(lines):
        out.append(line)
        out.append(unicodedata.normalize("NFKC", line).lower())
        out.append(line[: len(line) // 2])
        out.append(line + lines[(i + 1) % len(lines)])
    return out


def run(command, text):
    done = subprocess.run(command, input=text.encode("utf-8"), capture_output=True, check=True)
    return done.stdout.decode("utf-8").split("\n")


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if shutil.which("node") is None:
        print("node not found: skipped")
        return SKIP
    if not os.path.isdir(os.path.join(HERE, "node_modules", "tiny-segmenter")):
        print("tiny-segmenter not installed (npm ci in scripts/tinysegmenter): skipped")
        return SKIP
    with open(argv[2], encoding="utf-8") as f:
        lines = derived_lines(f.read().split("\n"))
    text = "\n".join(lines) + "\n"
    ours = run([argv[1]], text)
    reference = run(["node", os.path.join(HERE, "segment.mjs")], text)
    differences = 0
    for line, a, b in zip(lines, ours, reference):
        if a != b:
            differences += 1
            print(f"line {line!r}\n  ours:      {a.split(chr(31))}\n  reference: {b.split(chr(31))}")
    if len(ours) != len(reference):
        print(f"line counts differ: {len(ours)} against {len(reference)}")
        differences += 1
    print(f"{len(lines)} lines, {differences} differences")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
