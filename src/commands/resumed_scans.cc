#include "commands/resumed_scans.h"

#include <algorithm>
#include <cstdio>

#include "commands/roots_errors.h"
#include "roots/root_operations.h"

namespace corvale::commands {

using records::LibraryProgress;
using records::LibraryStatus;

void mark_scans_resuming(const DesktopState& state, const std::vector<int64_t>& roots) {
  if (roots.empty()) return;
  update_library_progress(
      state,
      [&](LibraryProgress& p) {
        // A scan already under way keeps saying so.
        if (p.status != LibraryStatus::Running) p.status = LibraryStatus::Resuming;
        for (int64_t root : roots) {
          p.pending += 1;
          if (std::find(p.queued_roots.begin(), p.queued_roots.end(), root) ==
              p.queued_roots.end())
            p.queued_roots.push_back(root);
        }
      },
      false);
}

asio::awaitable<void> queue_resumed_scans(DesktopState state, std::vector<int64_t> roots,
                                          std::function<void(const std::string&)> log) {
  for (int64_t root : roots) {
    auto call = roots::rescan_root(roots_context(state), root);
    auto queued = co_await std::move(call);
    const bool ok = queued.ok();
    if (!ok) {
      const std::string line = "unfinished scan of root " + std::to_string(root) +
                               " not queued: " + to_string(queued.error());
      if (log)
        log(line);
      else
        std::fprintf(stderr, "corvale: %s\n", line.c_str());
    }
    update_library_progress(
        state,
        [&](LibraryProgress& p) {
          if (p.pending > 0) p.pending -= 1;
          if (!ok) std::erase(p.queued_roots, root);
        },
        false);
  }
  update_library_progress(
      state,
      [](LibraryProgress& p) {
        if (p.status == LibraryStatus::Resuming && p.pending == 0) p.status = LibraryStatus::Idle;
      },
      false);
}

}  // namespace corvale::commands
