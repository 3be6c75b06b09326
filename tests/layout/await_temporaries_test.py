#!/usr/bin/env python3
"""Cases for scripts/check_await_temporaries.py: which statements around a
co_await it flags (a braced temporary in the suspending full expression)
and which it leaves (named locals, blocks and lambda bodies around the
co_await, parenthesised constructor calls)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import check_await_temporaries as checker  # noqa: E402

FLAGGED = {
    "lambda argument": "co_await run_blocking([db] { return read(db); });",
    "initiation lambda": "auto r = co_await asio::async_initiate<T, void()>([sp](auto h) {}, tok);",
    "aggregate argument": "co_await take(Holder{sp});",
    "aggregate around the await": "auto h = Holder{sp, co_await take(1)};",
    "aggregate before the await": "int r = use(Holder{sp}, co_await take(1));",
    "aggregate after the await": "int r = co_await take(1) + use(Holder{sp}, 1);",
    "co_return of an awaited call": "co_return co_await loop(channel, [](P& in) { return r(in); }, h);",
    "await in a condition": "if (co_await check([x] { return x; })) { go(); }",
}

LEFT = {
    "named call": "auto call = run_blocking([db] { return read(db); });\nauto r = co_await std::move(call);",
    "constructor call": "co_await take(std::shared_ptr<int>(sp));",
    "await in a lambda body": "auto f = [&]() -> asio::awaitable<void> { co_await step(); };",
    "await after a block": "{ auto h = Holder{sp}; }\nco_await take(1);",
    "condition then block": "if (co_await ready()) {\n  auto h = Holder{sp};\n}",
    "comment and string": "co_await say(\"{braces}\");  // [x] { }",
}


def flags(code):
    with tempfile.NamedTemporaryFile("w", suffix=".cc", delete=False) as f:
        f.write("asio::awaitable<void> body() {\n" + code + "\n}\n")
        path = f.name
    try:
        return checker.check_file(path)
    finally:
        os.unlink(path)


class Cases(unittest.TestCase):
    def test_flagged(self):
        for name, code in FLAGGED.items():
            with self.subTest(name):
                self.assertTrue(flags(code), code)

    def test_left(self):
        for name, code in LEFT.items():
            with self.subTest(name):
                self.assertFalse(flags(code), code)


if __name__ == "__main__":
    unittest.main()
