#!/usr/bin/env python3
"""Writes the C++ table of the interface's build output.

usage: embed_ui.py <dist folder> <output .cc>

The build output must be exactly index.html plus one script and one style
sheet under assets/; anything else fails the build, so nothing unexpected is
served. The script bundle's SHA-256 (Base64) goes beside the table for the
page's policy.
"""
import base64
import hashlib
import os
import sys


def main():
    dist, out = sys.argv[1], sys.argv[2]
    files = []
    for root, _dirs, names in os.walk(dist):
        for name in names:
            full = os.path.join(root, name)
            files.append("/" + os.path.relpath(full, dist).replace(os.sep, "/"))
    files.sort()
    scripts = [f for f in files if f.startswith("/assets/index-") and f.endswith(".js")]
    styles = [f for f in files if f.startswith("/assets/index-") and f.endswith(".css")]
    if "/index.html" not in files or len(scripts) != 1 or len(styles) != 1 or len(files) != 3:
        sys.exit("embed_ui: expected index.html, one script and one style sheet, got %r" % files)
    mime = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
            ".css": "text/css; charset=utf-8"}
    with open(os.path.join(dist, scripts[0][1:]), "rb") as f:
        bundle_hash = base64.b64encode(hashlib.sha256(f.read()).digest()).decode()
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
                     % (path, mime[ext], i, size))
    lines.append("};")
    lines.append("}  // namespace")
    lines.append("std::span<const EmbeddedFile> embedded_files() { return kFiles; }")
    lines.append('std::string_view embedded_bundle_sha256_base64() { return "%s"; }' % bundle_hash)
    lines.append("}  // namespace corvale::shell")
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
