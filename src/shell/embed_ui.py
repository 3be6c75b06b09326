#!/usr/bin/env python3
"""Writes the C++ table of the interface's build output.

usage: embed_ui.py <dist folder> <output .cc>

The build output must be index.html, one style sheet
(assets/index-<hash>.css), one entry script (assets/index-<hash>.js) and any
number of chunk scripts loaded on first use (assets/chunk-<name>-<hash>.js);
anything else (another file, a folder below assets/, a second entry or style
sheet) fails the build, so nothing unexpected is served. The SHA-256 (Base64)
of every script, the entry first, goes beside the table for the page's
policy.
"""
import base64
import hashlib
import os
import re
import sys

ENTRY = re.compile(r"^/assets/index-[A-Za-z0-9_-]+\.js$")
STYLE = re.compile(r"^/assets/index-[A-Za-z0-9_-]+\.css$")
CHUNK = re.compile(r"^/assets/chunk-[A-Za-z0-9_.-]+\.js$")
MIME = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
        ".css": "text/css; charset=utf-8"}


def check(files):
    """The entry, the chunks and the style sheet of `files`, or an error text."""
    entries = [f for f in files if ENTRY.match(f)]
    styles = [f for f in files if STYLE.match(f)]
    chunks = [f for f in files if CHUNK.match(f)]
    unexpected = [f for f in files if f != "/index.html" and f not in entries + styles + chunks]
    if "/index.html" not in files or len(entries) != 1 or len(styles) != 1 or unexpected:
        return None, ("embed_ui: expected index.html, one entry script, one style sheet and chunk "
                      "scripts (assets/chunk-*.js), got %r" % files)
    return (entries[0], chunks, styles[0]), None


def sha256_base64(path):
    with open(path, "rb") as f:
        return base64.b64encode(hashlib.sha256(f.read()).digest()).decode()


def main():
    dist, out = sys.argv[1], sys.argv[2]
    files = []
    for root, _dirs, names in os.walk(dist):
        for name in names:
            full = os.path.join(root, name)
            files.append("/" + os.path.relpath(full, dist).replace(os.sep, "/"))
    files.sort()
    found, error = check(files)
    if error:
        sys.exit(error)
    entry, chunks, _style = found
    hashes = [sha256_base64(os.path.join(dist, path[1:])) for path in [entry] + chunks]
    lines = ['#include "shell/embedded_assets.h"', "", "namespace corvale::shell {", "namespace {"]
    for i, path in enumerate(files):
        with open(os.path.join(dist, path[1:]), "rb") as f:
            data = f.read()
        body = ",".join(str(b) for b in data)
        lines.append("const unsigned char kFile%d[] = {%s,0};" % (i, body))
    lines.append("const EmbeddedFile kFiles[] = {")
    for i, path in enumerate(files):
        size = os.path.getsize(os.path.join(dist, path[1:]))
        ext = os.path.splitext(path)[1]
        lines.append('  {"%s", "%s", std::string_view(reinterpret_cast<const char*>(kFile%d), %d)},'
                     % (path, MIME[ext], i, size))
    lines.append("};")
    lines.append("const std::string_view kScriptHashes[] = {")
    for digest in hashes:
        lines.append('  "%s",' % digest)
    lines.append("};")
    lines.append("}  // namespace")
    lines.append("std::span<const EmbeddedFile> embedded_files() { return kFiles; }")
    lines.append("std::span<const std::string_view> embedded_script_sha256_base64() "
                 "{ return kScriptHashes; }")
    lines.append("}  // namespace corvale::shell")
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
