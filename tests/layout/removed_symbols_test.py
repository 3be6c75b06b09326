#!/usr/bin/env python3
"""Cases for scripts/check_removed_symbols.py: which demangled names (as
`nm -C` prints them) its patterns report as a removed copy come back, and
which shared primitives they leave alone."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import check_removed_symbols as checker  # noqa: E402

REPORTED = [
    # UTF-8 checks outside base/utf8, under any namespace.
    "T corvale::records::is_utf8(std::basic_string_view<char, std::char_traits<char> >)",
    "t corvale::app::is_valid_utf8(std::basic_string_view<char, std::char_traits<char> >)",
    "t corvale::storage::strict::(anonymous namespace)::valid_utf8(char const*, int)",
    "t corvale::json::(anonymous namespace)::utf8_sequence(unsigned char const*, unsigned char const*)",
    "T corvale::lan::is_well_formed_utf8(std::basic_string_view<char, std::char_traits<char> >)",
    # Semaphores besides runtime's.
    "T corvale::worker::AsyncSemaphore::try_acquire()",
    "T corvale::worker::SemaphorePermit::release()",
    "T corvale::commands::MediaGate::give_back()",
    "T corvale::resources_budget::BudgetSemaphore::give_back()",
    "T corvale::resources_budget::BudgetPermit::release()",
    "t corvale::jobs::(anonymous namespace)::Gate::give_back()",
    # Statement caches besides storage's.
    "t corvale::scan::(anonymous namespace)::Statements::get(char const*)",
    "T corvale::catalog::StatementCache::borrow(sqlite3*, std::basic_string_view<char, std::char_traits<char> >)",
    # nlohmann-json.
    "W nlohmann::json_abi_v3_11_2::detail::exception::what() const",
    # The playback commands reading a code back out of an error text.
    "t corvale::commands::(anonymous namespace)::playback_failure(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >)",
]

LEFT = [
    "T corvale::is_well_formed_utf8(std::basic_string_view<char, std::char_traits<char> >)",
    "T corvale::utf8_lossy[abi:cxx11](std::basic_string_view<char, std::char_traits<char> >)",
    "T corvale::runtime::AsyncSemaphore::give_back()",
    "T corvale::runtime::SemaphorePermit::release()",
    "T corvale::runtime::AsyncSemaphore::acquire()",
    "T corvale::resources_budget::BudgetSemaphore::acquire()",
    "T corvale::commands::MediaGate::async_acquire(std::function<void (std::optional<corvale::commands::MediaPermit>)>)",
    "T corvale::worker::take_queue_permit(corvale::worker::PreviewPool&, bool)",
    "t corvale::worker::(anonymous namespace)::run(asio::awaitable<corvale::runtime::SemaphorePermit, asio::any_io_executor>)",
    "T corvale::storage::Statement::cached(sqlite3*, std::basic_string_view<char, std::char_traits<char> >)",
    "T corvale::storage::drop_statement_cache(sqlite3*)",
    # The playback family's one mapping of its typed errors.
    "T corvale::commands::playback::playback_command_error(std::variant<corvale::commands::playback::PlaybackFault, corvale::storage::StorageError, corvale::scan::ScanError, std::variant<corvale::worker::worker_error::Pipe, corvale::worker::worker_error::Json, corvale::worker::worker_error::Protocol, corvale::worker::worker_error::Exited, corvale::worker::worker_error::Timeout, corvale::worker::worker_error::PlaybackPriority, corvale::worker::worker_error::Initialization, corvale::worker::worker_error::Job, corvale::worker::worker_error::Inference>, corvale::commands::playback::PlaybackMessage>)",
    # Lease give-backs are not semaphores.
    "t corvale::translation::stage::(anonymous namespace)::JobRun::give_back()",
    "t corvale::worker::(anonymous namespace)::AudioStream::give_back() [clone .cold]",
    "T corvale::json::Reader::parse_string_into(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >&, std::basic_string_view<char, std::char_traits<char> >&)",
]


def reported(line):
    return any(re.search(p, line) for p in checker.REMOVED)


class RemovedSymbolPatterns(unittest.TestCase):
    def test_copies_are_reported(self):
        for line in REPORTED:
            with self.subTest(line=line):
                self.assertTrue(reported(line))

    def test_shared_primitives_are_left(self):
        for line in LEFT:
            with self.subTest(line=line):
                self.assertFalse(reported(line))


if __name__ == "__main__":
    unittest.main()
