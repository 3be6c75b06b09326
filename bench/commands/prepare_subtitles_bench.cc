// prepare_subtitles {} over a library of 100,000 tracks (90,000 audio,
// 10,000 video): the library-wide request is written in 500-row statements,
// each its own write transaction, so the writer is never held for long.
// Counters per run: `writes` (request write transactions), `longest_hold_ms`
// (the longest of their statements on the writer thread), and the same
// 500-row statement run on a plain sqlite3 connection in the same run, each
// in its own BEGIN IMMEDIATE ... COMMIT (`plain_writes`, `plain_longest_ms`,
// commit included), so the writer's own cost shows against SQLite's.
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
#include "commands/subtitle_requests.h"
#include "runtime/runtime.h"
#include "storage/storage.h"
#include "track_library.h"
#include "translation/requests/scope_requests.h"
#include "translation/requests/work_requests.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kTracks = 100'000;

using Library = bench_support::TrackLibrary;

Library& library() {
  static Library* made = bench_support::open_track_library("corvale-bench-prepare", "prepare.sqlite", kTracks);
  return *made;
}

// Every request and the stamp gone again, outside the timing.
void clear_requests(sqlite3* db) {
  bench::must(db,
              "UPDATE media_item SET subtitle_wanted=0,subtitle_wanted_ms=NULL "
              "WHERE subtitle_wanted<>0 OR subtitle_wanted_ms IS NOT NULL;"
              "DELETE FROM app_setting WHERE key='subtitles.bulk_ms'");
}

asio::awaitable<std::optional<Result<uint64_t, CommandError>>> prepare_library(
    DesktopState state, SubtitleSteps steps) {
  auto call = request_subtitles(std::move(state), requests::PrepareScope{}, std::move(steps));
  co_return co_await std::move(call);
}

void BM_PrepareWholeLibrary(benchmark::State& state) {
  Library& lib = library();
  std::mutex mu;
  int64_t writes = 0;
  std::chrono::nanoseconds longest{0};
  int64_t plain_writes = 0;
  double plain_longest_ms = 0;
  // Only the request itself: the job steps and wakes are left out.
  SubtitleSteps steps;
  steps.clock = system_clock();
  steps.observe_request_write = [&](std::chrono::nanoseconds held) {
    std::lock_guard lock(mu);
    ++writes;
    longest = std::max(longest, held);
  };
  for (auto _ : state) {
    state.PauseTiming();
    clear_requests(lib.raw);
    state.ResumeTiming();
    auto done = asio::co_spawn(runtime::task_executor(), prepare_library(lib.state, steps),
                               asio::use_future)
                    .get();
    if (!*done || **done != static_cast<uint64_t>(kTracks)) {
      state.SkipWithError(*done ? "not every track was requested" : (*done).error().text().c_str());
      return;
    }
    state.PauseTiming();
    clear_requests(lib.raw);
    for (;;) {
      const auto start = SteadyClock::now();
      bench::must(lib.raw, "BEGIN IMMEDIATE");
      auto changed =
          requests::write_subtitle_requests(lib.raw, "1", {}, 1'700'000'000'000, std::nullopt);
      bench::must(lib.raw, "COMMIT");
      plain_longest_ms =
          std::max(plain_longest_ms,
                   std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
      ++plain_writes;
      if (!changed.ok()) {
        state.SkipWithError(storage::to_string(changed.error()).c_str());
        return;
      }
      if (*changed < requests::kRequestRowLimit) break;
    }
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["writes"] = static_cast<double>(writes) / runs;
  state.counters["longest_hold_ms"] = std::chrono::duration<double, std::milli>(longest).count();
  state.counters["plain_writes"] = static_cast<double>(plain_writes) / runs;
  state.counters["plain_longest_ms"] = plain_longest_ms;
  state.counters["budget_ms"] = 50;
}
BENCHMARK(BM_PrepareWholeLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace corvale::commands::translation
