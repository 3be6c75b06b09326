#!/usr/bin/env python3
"""Cases for scripts/check_error_text_branches.py: which lines it flags (a
failure decided by its text or code string) and which it leaves (typed
failures, texts that are no failures)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import check_error_text_branches as checker  # noqa: E402

FLAGGED = {
    "error compared with a literal": ('if (folder.error() == "CANCELLED") return;', "error-compare"),
    "error compared with a constant": ("if (dir.error() == kEntryClash) continue;", "error-compare"),
    "error text compared": ('if (r.error().text() != std::string("X")) {}', "error-compare"),
    "literal first": ('if ("NO_LAN" == started.error()) {}', "error-compare"),
    "error text taken apart": ('if (r.error().text().starts_with("STORAGE_ERROR")) {}', "error-parse"),
    "what searched": ('if (e.what().find("busy") != npos) {}', "error-parse"),
    "code prefix": ('return text.starts_with("FILE_CHANGED") || tries > 2;', "code-prefix"),
    "code suffix": ('return ends_with(text, "VIDEO_UNREADABLE");', "code-prefix"),
    "lower-case code prefix": ('return text && text->starts_with("analysis_partial_");', "code-prefix"),
    "lower-case prefix, free form": ('if (starts_with(p.analysis_error, "analysis_partial_")) {}',
                                     "code-prefix"),
    "lower-case code begun": ('if (error.starts_with("analysis_partial")) {}', "code-prefix"),
    "prefix constant": ("return text && text->starts_with(kPartialPrefix);", "code-prefix"),
    "text equal to a code": ('if (text == "NO_LAN") return no_lan();', "code-compare"),
    "lower-case code": ('if (failed->error_code == "onnx_failed") {}', "code-compare"),
    "code constant": ("if (blocked->code != kFileChangedCode) report();", "code-compare"),
}

LEFT = {
    "typed failure": "if (folder.error() == ZipError::Cancelled) return;",
    "enum of a module": "const bool fresh = loaded->error() == models::ManifestError::Missing;",
    "file name": 'if (name.ends_with(".tmp") && name.starts_with("op-")) {}',
    "magic bytes": 'if (head.starts_with("RIFF")) return ImageFormat::Webp;',
    "tag key": 'if (key == "ALBUM_ARTIST") return true;',
    "comment": '// if (text == "NO_LAN") was the old test',
    "literal inside a string": 'log("text == \\"NO_LAN\\"");',
    "text searched for a blank": "const size_t end = text.find(' ', start);",
    "lower-case JSON key": 'if (const Value* id = v->find("pad_id"); id != nullptr) {}',
    "lower-case file stem": 'return folded_stem(path).ends_with("img_main");',
    "byte order mark": "while (text.starts_with(kBom)) text.remove_prefix(kBom.size());",
    "file name prefix": "if (!name.starts_with(kPartPrefix)) return false;",
}


def flags(code):
    return [rule for _, rule, _ in checker.check_text(code + "\n")]


class Cases(unittest.TestCase):
    def test_flagged(self):
        for name, (code, rule) in FLAGGED.items():
            with self.subTest(name):
                self.assertIn(rule, flags(code))

    def test_left(self):
        for name, code in LEFT.items():
            with self.subTest(name):
                self.assertEqual(flags(code), [])

    def test_allowed_entries_must_still_match(self):
        with tempfile.TemporaryDirectory() as src:
            os.makedirs(os.path.join(src, "a"))
            with open(os.path.join(src, "a", "x.cc"), "w") as f:
                f.write('bool f(const R& r) { return r.error() == "X_Y"; }\n')
            allowed = [("a/x.cc", "error-compare", "kept"), ("a/gone.cc", "code-prefix", "moved")]
            failures = checker.check_tree(src, allowed)
            self.assertEqual(len(failures), 1)
            self.assertIn("a/gone.cc", failures[0])
            self.assertEqual(len(checker.check_tree(src, [])), 1)


if __name__ == "__main__":
    unittest.main()
