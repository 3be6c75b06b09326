// JSON writing and reading of a 1 MiB array of records, beside nlohmann::json
// doing the same work in the same run: text to records and records to text.
// The strict reader is meant to stay within twice nlohmann's time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json.h"

namespace bench {

// Times two JSON libraries on one shared data set, once as typed records and once as free-shape
// values. records() builds the Segment array on first use and text() serializes it once with
// corvale's writer. The write benchmarks start from the array and the read benchmarks from that
// text, so both libraries get identical input. A field added to Segment also has to go into the
// CORVALE_JSON_RECORD list and both nlohmann conversions, or the two sides stop doing equal work.
struct Segment {
  uint64_t start_ms = 0;
  uint64_t end_ms = 0;
  std::string text;
  std::optional<uint32_t> confidence_bp;
  double score = 0;
  bool final = false;
  std::vector<uint32_t> tokens;
};
CORVALE_JSON_RECORD(Segment, "Segment", CORVALE_FIELD(start_ms), CORVALE_FIELD(end_ms),
                    CORVALE_FIELD(text), CORVALE_FIELD(confidence_bp), CORVALE_FIELD(score),
                    CORVALE_FIELD(final), CORVALE_FIELD(tokens));

// nlohmann's conversions for the same record; an absent optional is null.
void to_json(nlohmann::json& j, const Segment& s) {
  // The confidence_bp key is written even when there is no value, because from_json looks it up
  // with at(), which throws on a missing key.
  j = nlohmann::json{{"start_ms", s.start_ms},   {"end_ms", s.end_ms}, {"text", s.text},
                     {"confidence_bp", nullptr}, {"score", s.score},   {"final", s.final},
                     {"tokens", s.tokens}};
  if (s.confidence_bp) j["confidence_bp"] = *s.confidence_bp;
}
void from_json(const nlohmann::json& j, Segment& s) {
  j.at("start_ms").get_to(s.start_ms);
  j.at("end_ms").get_to(s.end_ms);
  j.at("text").get_to(s.text);
  // Null is accepted here but a missing key is not, so text() has to carry confidence_bp in each
  // record, null included, for nlohmann to read it.
  const auto& c = j.at("confidence_bp");
  if (c.is_null())
    s.confidence_bp.reset();
  else
    s.confidence_bp = c.get<uint32_t>();
  j.at("score").get_to(s.score);
  j.at("final").get_to(s.final);
  j.at("tokens").get_to(s.tokens);
}

const std::vector<Segment>& records() {
  static const std::vector<Segment> data = [] {
    std::vector<Segment> out;
    // The fixed seed gives the same records on every run, which keeps timings comparable between
    // runs.
    std::mt19937_64 rng(7);
    // Multi-byte UTF-8, quotes and a tab make both the writers and the readers go through their
    // escape handling.
    const char* words[] = {"夏の夜", "囁き", "voice", "rain \"soft\"", "tab\there", "おやすみ"};
    // Starts at 2 for the array's brackets; each record then adds its own size plus 1 for a comma.
    size_t bytes = 2;
    uint64_t t = 0;
    while (bytes < (size_t{1} << 20)) {
      Segment s;
      s.start_ms = t;
      // Each segment lasts 500 to 4499 ms and the next one starts where it ended.
      t += 500 + rng() % 4000;
      s.end_ms = t;
      for (int w = 0, n = 1 + static_cast<int>(rng() % 6); w < n; ++w) {
        if (w) s.text += ' ';
        s.text += words[rng() % 6];
      }
      // About three records in four get a value, from 0 to 10000; the rest stay empty and exercise
      // the null path.
      if (rng() % 4) s.confidence_bp = static_cast<uint32_t>(rng() % 10001);
      // Dividing by 997 gives mostly long fractions, so number formatting and parsing do real
      // work.
      s.score = static_cast<double>(rng() % 100000) / 997.0;
      s.final = rng() % 2;
      for (int k = 0, n = static_cast<int>(rng() % 8); k < n; ++k)
        s.tokens.push_back(static_cast<uint32_t>(rng() % 50000));
      // Measured before the move below empties s.
      bytes += corvale::json::to_json(s).size() + 1;
      out.push_back(std::move(s));
    }
    return out;
  }();
  return data;
}

const std::string& text() {
  static const std::string t = corvale::json::to_json(records());
  return t;
}

void BM_Write_Corvale(benchmark::State& state) {
  const auto& r = records();
  for (auto _ : state) {
    std::string s = corvale::json::to_json(r);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void BM_Write_Nlohmann(benchmark::State& state) {
  const auto& r = records();
  for (auto _ : state) {
    // Builds the whole value tree through to_json; this cost is timed together with dump().
    nlohmann::json j = r;
    std::string s = j.dump();
    benchmark::DoNotOptimize(s.data());
  }
  // Counts corvale's text size here too, so both writers' rates rest on the same byte count.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void BM_Read_Corvale(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto r = corvale::json::from_json<std::vector<Segment>>(t);
    if (!r.ok()) std::abort();
    benchmark::DoNotOptimize(r->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_Read_Nlohmann(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    // No check is needed: parse and the at() lookups throw on bad input.
    auto r = nlohmann::json::parse(t).get<std::vector<Segment>>();
    benchmark::DoNotOptimize(r.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

// Free-shape documents: our Value against nlohmann::json.
void BM_ReadValue_Corvale(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto v = corvale::json::parse(t);
    if (!v.ok()) std::abort();
    benchmark::DoNotOptimize(&*v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_ReadValue_Nlohmann(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(t);
    benchmark::DoNotOptimize(&j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

BENCHMARK(BM_Write_Corvale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Corvale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadValue_Corvale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadValue_Nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace bench
