// 1,000 product requests against the loopback HTTPS store stand-in: on one
// client kept for every request (its connection reused, as the fetch loop
// does), and with a fresh client, so a fresh connection and TLS handshake,
// for each request, in the same run. Each reports requests per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <variant>

#include "dlsite/store_client.h"
#include "support/store_stand_in.h"

namespace {

namespace dl = corvale::dlsite;
using corvale::testing::StoreAnswer;
using corvale::testing::StoreStandIn;

constexpr int kRequests = 1'000;

StoreStandIn& stand_in() {
  static StoreStandIn* store = [] {
    auto* s = new StoreStandIn;
    s->answer(
        "RJ01234567",
        StoreAnswer::json(R"([{"workno":"RJ01234567","work_name":"Bench work",)"
                          R"("maker_name":"Bench circle","regist_date":"2024-01-02 00:00:00"}])"));
    return s;
  }();
  return *store;
}

void check(const dl::FetchOutcome& o, benchmark::State& state) {
  if (!std::holds_alternative<dl::FetchOutcome::Product>(o.value)) {
    state.SkipWithError("the stand-in's product did not come back");
  }
}

void BM_ReusedClient(benchmark::State& state) {
  auto client = dl::build_store_client(stand_in().client_settings());
  if (!client.ok()) std::abort();
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i)
      check(dl::fetch_store_product(*client, "RJ01234567"), state);
  }
  state.counters["requests_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRequests, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReusedClient)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FreshClientEachRequest(benchmark::State& state) {
  const dl::StoreClientSettings settings = stand_in().client_settings();
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      auto client = dl::build_store_client(settings);
      if (!client.ok()) std::abort();
      check(dl::fetch_store_product(*client, "RJ01234567"), state);
    }
  }
  state.counters["requests_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRequests, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FreshClientEachRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
