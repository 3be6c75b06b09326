// Encoding 1,000 lower-case query texts with the text encoder's set-up and a
// byte-fallback BPE definition of 262,144 entries (Replace + Metaspace front
// end), against the reference JavaScript tokenizer encoding the same texts
// in the same run (its time measured inside node, without the start-up).
// The definition and the texts come from scripts/hftokenizers/bench.mjs, in
// a scratch folder removed at exit. Counters: `agree` is the number of texts
// whose ids (before truncation and padding) equal the reference's.
//   build/test/bench/semantic_tokenizer/bench_semantic_tokenizer
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "json/json.h"
#include "scratch_dir.h"
#include "semantic/tokenizer/tokenizer.h"

namespace {

using corvale::semantic::tokenizer::Tokenizer;
namespace json = corvale::json;

const std::string kScript = CORVALE_SOURCE_DIR "/scripts/hftokenizers/bench.mjs";

std::string run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (::pclose(pipe) != 0) return {};
  return out;
}

const corvale::bench::ScratchDir& dir() {
  static const corvale::bench::ScratchDir d = [] {
    corvale::bench::ScratchDir made("corvale-tokenizer-bench");
    if (std::system(("node " + kScript + " make '" + made.path() + "'").c_str()) != 0) {
      std::fprintf(stderr, "bench.mjs make failed (node missing?)\n");
      std::abort();
    }
    return made;
  }();
  return d;
}

std::string read_all(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

const std::vector<std::string>& queries() {
  static const std::vector<std::string> q = [] {
    std::vector<std::string> out;
    const json::Value list = json::parse(read_all(dir().path() + "/queries.json")).value();
    for (const json::Value& v : *list.as_array()) out.push_back(*v.as_string());
    return out;
  }();
  return q;
}

Tokenizer load() {
  auto t = Tokenizer::from_file(dir().path() + "/tokenizer.json");
  if (!t) {
    std::fprintf(stderr, "%s\n", t.error().c_str());
    std::abort();
  }
  return std::move(t).value();
}

void BM_LoadDefinition(benchmark::State& state) {
  dir();
  for (auto _ : state) benchmark::DoNotOptimize(load());
}
BENCHMARK(BM_LoadDefinition)->Unit(benchmark::kMillisecond);

void BM_Encode1000Queries(benchmark::State& state) {
  Tokenizer tok = load();
  corvale::semantic::tokenizer::configure_for_text_encoder(tok);
  for (auto _ : state)
    for (const std::string& q : queries()) benchmark::DoNotOptimize(tok.encode(q, true));
}
BENCHMARK(BM_Encode1000Queries)->Unit(benchmark::kMillisecond);

void BM_Reference1000Queries(benchmark::State& state) {
  const Tokenizer plain = load();
  double agree = 0;
  for (auto _ : state) {
    const std::string out = run("node " + kScript + " time '" + dir().path() + "' 10");
    auto parsed = json::parse(out);
    if (!parsed) {
      state.SkipWithError("reference tokenizer missing (npm ci in scripts/hftokenizers)");
      return;
    }
    double ms = 0;
    parsed->find("ms_per_round")->get_f64(ms);
    state.SetIterationTime(ms / 1000.0);
    agree = 0;
    const auto& rows = *parsed->find("ids")->as_array();
    for (size_t i = 0; i < rows.size() && i < queries().size(); ++i) {
      std::vector<uint32_t> ref;
      for (const json::Value& v : *rows[i].as_array()) {
        uint64_t id = 0;
        v.get_u64(id);
        ref.push_back(uint32_t(id));
      }
      auto ours = plain.encode(queries()[i], true);
      if (ours && *ours == ref) ++agree;
    }
  }
  state.counters["agree"] = agree;
}
BENCHMARK(BM_Reference1000Queries)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
