#!/usr/bin/env python3
"""Prints Japanese names as they look after their Shift_JIS bytes were read
through Mac OS Roman and through code page 437, as JSON:
{name: {"mac_roman": text or null, "cp437": text or null}}.
A reading is null when the bytes have no character in that table."""
import json
import sys


def garble(name, table):
    data = name.encode("shift_jis")
    try:
        return data.decode(table)
    except UnicodeDecodeError:
        return None


names = sys.argv[1:]
print(json.dumps({n: {t: garble(n, t) for t in ("mac_roman", "cp437")} for n in names}, ensure_ascii=False))
