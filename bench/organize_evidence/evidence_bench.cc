// The organizer's text core over 100k generated credit names: the value key,
// the name clean-up, and the credit label patterns with PCRE2's JIT on and
// off, next to ICU's NFKC alone on the same names as the floor.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "organize/evidence/evidence.h"
#include "organize/evidence/names.h"
#include "organize/evidence/patterns.h"
#include "text/unicode.h"

namespace {

using namespace corvale::organize;

// The static's initializer runs on the first call, and each later call returns the same vector, so
// all the benchmarks below work on the same strings in the same order.
const std::vector<std::string>& names() {
  static const std::vector<std::string> all = [] {
    const char* parts[] = {"田中", "花子", "ｻﾄｳ", "Ｙａｍａｄａ", "鈴木・一郎", "CV:",
                           "様",   "(敬称略)", "voice", "Σοφία", "ASMR", " ", "【", "】"};
    // A fixed seed gives mt19937 the same sequence in each run, and the plain remainders below
    // keep the choice independent of the library's distributions. Timings of two runs therefore
    // cover the same names.
    std::mt19937 rng(7);
    std::vector<std::string> out;
    out.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
      std::string s;
      // One to four parts, drawn with repeats: a draw of 6 gives 6 % 4 + 1 = 3 parts. A name can
      // be a lone space or a lone bracket.
      const int n = 1 + static_cast<int>(rng() % 4);
      for (int j = 0; j < n; ++j) s += parts[rng() % std::size(parts)];
      out.push_back(std::move(s));
    }
    return out;
  }();
  return all;
}

void BM_NfkcAlone(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& n : names()) benchmark::DoNotOptimize(corvale::text::to_nfkc(n));
  // An item is one name, so 10 iterations count as 1,000,000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names().size()));
}
BENCHMARK(BM_NfkcAlone)->Unit(benchmark::kMillisecond);

void BM_FoldNameKey(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& n : names()) benchmark::DoNotOptimize(fold_name_key(n));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names().size()));
}
BENCHMARK(BM_FoldNameKey)->Unit(benchmark::kMillisecond);

void BM_CleanCandidateName(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& n : names()) benchmark::DoNotOptimize(clean_candidate_name(n));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names().size()));
}
BENCHMARK(BM_CleanCandidateName)->Unit(benchmark::kMillisecond);

// The label patterns, compiled afresh with the JIT on (1) or off (0).
void BM_LabelPatterns(benchmark::State& state) {
  // The switch has to be set before the Pattern objects below are built. Only the text is taken
  // from credit_pattern, so the objects timed are the ones made here.
  set_jit_enabled(state.range(0) != 0);
  std::vector<std::unique_ptr<Pattern>> labels;
  for (CreditPattern p : {CreditPattern::voice_label, CreditPattern::voice_short_label,
                          CreditPattern::circle_label, CreditPattern::illustrator_label,
                          CreditPattern::writer_label, CreditPattern::composer_label,
                          CreditPattern::cv_label})
    labels.push_back(std::make_unique<Pattern>(credit_pattern(p).text()));
  // Switched back on before the loop, which only matches, so that the setting for Arg(0) does not
  // carry over to code that runs later.
  set_jit_enabled(true);
  for (auto _ : state)
    for (const std::string& n : names())
      for (const auto& p : labels) benchmark::DoNotOptimize(p->is_match(n));
  // An item here is a name tried against all seven labels, so one iteration makes 700,000 is_match
  // calls.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names().size()));
}
BENCHMARK(BM_LabelPatterns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
