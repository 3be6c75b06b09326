// A cached get_waveform and a cached prepare_thumbnail on the 100k-media
// catalogue (media_catalogue.h) whose cache files all exist: the source
// lookup and disk check, then the waveform's key lock and file read, or the
// thumbnail's lstat, stamp and registration. No preview worker runs (the
// pool's program is /bin/false, so a miss would fail the run). The counters
// give the p50 and p99 of one call in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "commands/desktop_state.h"
#include "commands/playback/asset_registry.h"
#include "commands/playback/prepare_thumbnail.h"
#include "commands/playback/waveform.h"
#include "commands/playback/waveform_file.h"
#include "media_catalogue.h"
#include "support/await_task.h"
#include "worker/preview_supervisor/preview_pool.h"

namespace bench {
namespace {

using namespace corvale;
using SteadyClock = std::chrono::steady_clock;

// Every item's waveform file and every cover's thumbnail, at revision 1.
commands::DesktopState& desktop() {
  static commands::DesktopState made = [] {
    MediaCatalogue& c = media_catalogue("corvale-bench-preview-cache");
    const std::filesystem::path cache = c.folder + "/preview-cache";
    commands::DesktopStateOptions options;
    worker::PreviewPoolOptions pool;
    pool.executable = "/bin/false";
    options.preview_pool = worker::new_preview_pool(std::move(pool));
    auto state = commands::new_desktop_state(c.storage, cache, std::move(options));
    if (!state.ok()) die(state.error());
    const std::string wave = R"({"peaks":[0.5,1.0,0.25,0.75],"duration_ms":1200})";
    for (int64_t i = 1; i <= kMedia; ++i) {
      const bool cover = (i - 1) % kPerWork == 0;
      const std::string name = cover ? commands::playback::thumbnail_cache_name(i, 1)
                                     : commands::playback::waveform_cache_name(i, 1);
      std::ofstream(cache / name) << (cover ? std::string("\xFF\xD8\xFF\xD9") : wave);
    }
    return std::move(state).value();
  }();
  return made;
}

asio::awaitable<bool> cached_waveform(commands::DesktopState state, int64_t id) {
  auto call = commands::playback::get_waveform(state.storage, state, id);
  auto info = co_await std::move(call);
  co_return info.ok();
}

asio::awaitable<bool> cached_thumbnail(commands::DesktopState state,
                                       std::shared_ptr<commands::playback::AssetRegistry> registry,
                                       int64_t id) {
  auto call = commands::playback::prepare_thumbnail(state.storage, state, std::move(registry), id);
  auto asset = co_await std::move(call);
  co_return asset.ok() && asset->has_value();
}

// A random track (never a cover), so that every call is a waveform hit.
int64_t random_track(std::mt19937_64& random) {
  std::uniform_int_distribution<int64_t> ids(1, kMedia);
  for (;;) {
    const int64_t id = ids(random);
    if ((id - 1) % kPerWork != 0) return id;
  }
}

// Times `call(id)` (an awaitable<bool>, true on success) for the ids
// `next_id` draws; p50 and p99 in microseconds.
template <class NextId, class Call>
void time_calls(benchmark::State& state, NextId next_id, Call call) {
  std::mt19937_64 random(7);
  std::vector<double> us;
  for (auto _ : state) {
    const int64_t id = next_id(random);
    const auto start = SteadyClock::now();
    const bool ok = testing::await_on_runtime(call(id));
    const double took =
        std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
    state.SetIterationTime(took / 1e6);
    us.push_back(took);
    if (!ok) {
      state.SkipWithError("a cached call failed");
      break;
    }
  }
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_CachedGetWaveform(benchmark::State& state) {
  commands::DesktopState& s = desktop();
  time_calls(state, random_track, [&s](int64_t id) { return cached_waveform(s, id); });
}

void BM_CachedPrepareThumbnail(benchmark::State& state) {
  commands::DesktopState& s = desktop();
  // Registrations expire as the clock moves two seconds a call, so the
  // registry never fills.
  auto clock = std::make_shared<ManualClock>();
  auto registry = std::make_shared<commands::playback::AssetRegistry>("http://127.0.0.1:1", clock);
  // Any item: a track falls back to its work's cover.
  auto any_item = [](std::mt19937_64& random) {
    return std::uniform_int_distribution<int64_t>(1, kMedia)(random);
  };
  time_calls(state, any_item, [&](int64_t id) {
    clock->advance(std::chrono::seconds(2));
    return cached_thumbnail(s, registry, id);
  });
}

BENCHMARK(BM_CachedGetWaveform)->Iterations(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CachedPrepareThumbnail)
    ->Iterations(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench

BENCHMARK_MAIN();
