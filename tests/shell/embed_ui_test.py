#!/usr/bin/env python3
"""Cases for src/shell/embed_ui.py: build output folders, made in a temporary
folder, that it embeds (the page, one style sheet, one entry script and any
number of chunk scripts, each script's hash beside the table, the entry
first) or refuses with a clear build failure (a file or folder it does not
expect, a second entry or style sheet, no page)."""
import base64
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest

EMBED = os.path.join(os.path.dirname(__file__), "..", "..", "src", "shell", "embed_ui.py")

PAGE = "index.html"
ENTRY = "assets/index-AbC_1-2.js"
STYLE = "assets/index-Zz9.css"
CHUNKS = ["assets/chunk-SettingsDialog-Q1w_e.js", "assets/chunk-react.production-x9.js"]


def run(files):
    """Runs the script on a folder holding `files` ({path: bytes}); answers
    (exit code, stderr, generated text or None)."""
    with tempfile.TemporaryDirectory() as folder:
        dist = os.path.join(folder, "dist")
        os.makedirs(dist)
        for path, data in files.items():
            full = os.path.join(dist, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        out = os.path.join(folder, "embedded_ui.cc")
        result = subprocess.run([sys.executable, EMBED, dist, out], capture_output=True, text=True)
        text = open(out).read() if os.path.exists(out) else None
        return result.returncode, result.stderr, text


def digest(data):
    return base64.b64encode(hashlib.sha256(data).digest()).decode()


class EmbedUiTest(unittest.TestCase):
    def test_embeds_the_page_the_style_sheet_the_entry_and_its_chunks(self):
        files = {PAGE: b"<!doctype html>", STYLE: b"a{}", ENTRY: b"import('./c.js')"}
        for i, chunk in enumerate(CHUNKS):
            files[chunk] = b"export const x = %d;" % i
        code, err, text = run(files)
        self.assertEqual(code, 0, err)
        for path in files:
            self.assertIn('{"/%s", ' % path, text)
        self.assertIn('{"/%s", "text/javascript; charset=utf-8"' % CHUNKS[0], text)
        self.assertIn('{"/%s", "text/css; charset=utf-8"' % STYLE, text)
        # One hash a script: the entry first, then the chunks in path order.
        hashes = re.search(r"kScriptHashes\[\] = \{\n(.*?)\n\};", text, re.S).group(1)
        expected = [files[ENTRY]] + [files[c] for c in sorted(CHUNKS)]
        self.assertEqual(hashes.split("\n"), ['  "%s",' % digest(d) for d in expected])

    def test_embeds_an_output_without_chunks(self):
        code, err, text = run({PAGE: b"x", STYLE: b"y", ENTRY: b"z"})
        self.assertEqual(code, 0, err)
        hashes = re.search(r"kScriptHashes\[\] = \{\n(.*?)\n\};", text, re.S).group(1)
        self.assertEqual(hashes, '  "%s",' % digest(b"z"))

    def test_refuses_anything_unexpected(self):
        good = {PAGE: b"x", STYLE: b"y", ENTRY: b"z", CHUNKS[0]: b"c"}
        cases = {
            "a source map": {**good, "assets/index-AbC.js.map": b"{}"},
            "a second entry": {**good, "assets/index-Other.js": b"z"},
            "a second style sheet": {**good, "assets/index-Other.css": b"y"},
            "no entry": {PAGE: b"x", STYLE: b"y", CHUNKS[0]: b"c"},
            "no style sheet": {PAGE: b"x", ENTRY: b"z"},
            "no page": {STYLE: b"y", ENTRY: b"z"},
            "a chunk in a folder": {**good, "assets/deep/chunk-a-b.js": b"c"},
            "a chunk outside assets": {**good, "chunk-a-b.js": b"c"},
            "a chunk style sheet": {**good, "assets/chunk-a-b.css": b"c"},
            "an image": {**good, "assets/index-logo.png": b"\x89PNG"},
            "a file beside the page": {**good, "favicon.ico": b"\x00"},
        }
        for name, files in cases.items():
            with self.subTest(name):
                code, err, text = run(files)
                self.assertNotEqual(code, 0)
                self.assertIn("embed_ui: expected index.html, one entry script", err)
                self.assertIsNone(text)


if __name__ == "__main__":
    unittest.main()
