// Scans resumed at start-up: the roots whose scan a kill cut short, or whose
// first scan never started, are scanned again once the start-up catalogue
// pass is done. Until the driver takes each of them the library progress
// says "resuming": its pending count and queued roots hold them, so the
// interface shows work under way rather than a finished library.
//
//   mark_scans_resuming(state, roots);            // before the start-up pass
//   ... the start-up pass ...
//   co_await queue_resumed_scans(state, roots);   // then each is queued
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/desktop_state.h"

namespace corvale::commands {

// Status "resuming" (unless a scan is running); each root not yet among the
// queued roots is added to them and every root is counted in `pending`.
// Nothing for an empty list.
void mark_scans_resuming(const DesktopState& state, const std::vector<int64_t>& roots);

// Queues a rescan of each root (rescan_root) in order. Each root's count of
// mark_scans_resuming is taken back once its request is queued (the queue
// counts it from then on) or refused (then it also leaves the queued
// roots, and `log` receives "unfinished scan of root <id> not queued:
// <error>"). When no scan is left pending and the status still says
// "resuming", it goes back to "idle".
asio::awaitable<void> queue_resumed_scans(DesktopState state, std::vector<int64_t> roots,
                                          std::function<void(const std::string&)> log = {});

}  // namespace corvale::commands
