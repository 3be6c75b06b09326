// cancel_prepare {} over 100,000 pending requests: the withdrawal runs in
// 500-row passes, each its own write transaction, so the writer is never
// held for long. Counters per run: `passes` (withdrawal write transactions,
// the stamp delete included), `longest_hold_ms` (the longest of their
// statements on the writer thread), and the same 500-row update run on a
// plain sqlite3 connection in the same run, each in its own
// BEGIN IMMEDIATE ... COMMIT (`plain_passes`, `plain_longest_ms`, commit
// included), so the writer's own cost shows against SQLite's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "bench_catalogue.h"
#include "commands/cancel_requests.h"
#include "runtime/runtime.h"
#include "storage/storage.h"
#include "track_library.h"
#include "translation/requests/withdraw_writes.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kRequests = 100'000;

using Library = bench_support::TrackLibrary;

Library& library() {
  static Library* made = bench_support::open_track_library("corvale-bench-cancel", "cancel.sqlite", kRequests);
  return *made;
}

// Every track requested again, outside the timing; the log is folded back
// so neither side pays for this write's checkpoint.
void request_all(sqlite3* db) {
  bench::must(db, "UPDATE media_item SET subtitle_wanted=1,subtitle_wanted_ms=1000");
  bench::must(db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

asio::awaitable<std::optional<Result<uint64_t, CommandError>>> cancel_all(DesktopState state,
                                                                          SubtitleSteps steps) {
  auto call =
      cancel_subtitle_requests(std::move(state), requests::PrepareScope{}, std::move(steps));
  co_return co_await std::move(call);
}

void BM_CancelWholeQueue(benchmark::State& state) {
  Library& lib = library();
  std::mutex mu;
  int64_t passes = 0;
  std::chrono::nanoseconds longest{0};
  int64_t plain_passes = 0;
  double plain_longest_ms = 0;
  // Only the withdrawal itself: the job steps and wakes are left out.
  SubtitleSteps steps;
  steps.clock = system_clock();
  steps.observe_request_write = [&](std::chrono::nanoseconds held) {
    std::lock_guard lock(mu);
    ++passes;
    longest = std::max(longest, held);
  };
  const std::string predicate =
      requests::withdraw_scope_predicate(requests::ScopeFilter{"1", {}, true});
  for (auto _ : state) {
    state.PauseTiming();
    request_all(lib.raw);
    state.ResumeTiming();
    auto done =
        asio::co_spawn(runtime::task_executor(), cancel_all(lib.state, steps), asio::use_future)
            .get();
    if (!*done || **done != static_cast<uint64_t>(kRequests)) {
      state.SkipWithError(*done ? "not every request was withdrawn"
                                : (*done).error().text().c_str());
      return;
    }
    state.PauseTiming();
    request_all(lib.raw);
    for (;;) {
      const auto start = SteadyClock::now();
      bench::must(lib.raw, "BEGIN IMMEDIATE");
      auto pass = requests::withdraw_scope_pass(lib.raw, predicate, {}, std::nullopt, false);
      bench::must(lib.raw, "COMMIT");
      plain_longest_ms =
          std::max(plain_longest_ms,
                   std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
      ++plain_passes;
      if (!pass.ok()) {
        state.SkipWithError(storage::to_string(pass.error()).c_str());
        return;
      }
      if (pass->changed < requests::kWithdrawRowLimit) break;
    }
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["passes"] = static_cast<double>(passes) / runs;
  state.counters["longest_hold_ms"] = std::chrono::duration<double, std::milli>(longest).count();
  state.counters["plain_passes"] = static_cast<double>(plain_passes) / runs;
  state.counters["plain_longest_ms"] = plain_longest_ms;
  state.counters["budget_ms"] = 50;
}
BENCHMARK(BM_CancelWholeQueue)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace corvale::commands::translation
