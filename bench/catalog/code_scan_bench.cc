// Product code recognition over one million generated path components:
// the hand-written scanner against RE2 running the same lenient pattern with
// the same normalisation and neighbour rule, in the same run.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

#include "catalog/product_code.h"
#include "text/unicode.h"

namespace {

using namespace corvale::catalog;

// Built on the first call and shared by both benchmarks; each calls it before its timing loop, so
// generation is not measured.
const std::vector<std::string>& components() {
  static const std::vector<std::string> all = [] {
    const char* words[] = {"disc1",          "01 - track", "Side A", "mp3",
                           "新しいフォルダ", "本編",       "おまけ", "SE無し",
                           "bonus",          "音声",       "cover",  "2024.05.01"};
    // The fixed seed gives the same components in every run, so timings stay comparable.
    std::mt19937 rng(42);
    std::vector<std::string> out;
    out.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i) {
      std::string s;
      // Three of the eight cases put a code in front; the rest add none, so most components take
      // the no-match path.
      switch (rng() % 8) {
        case 0: s = "RJ" + std::to_string(10000000 + rng() % 90000000) + " "; break;
        case 1: s = "[RJ0" + std::to_string(1000000 + rng() % 9000000) + "]"; break;
        // Full-width letters and digits, which become ASCII only through NFKC normalisation.
        case 2: s = "ＲＪ１２３４５６ "; break;
        default: break;
      }
      s += words[rng() % 12];
      if (rng() % 2) s += std::string(" ") + words[rng() % 12] + ".wav";
      out.push_back(std::move(s));
    }
    return out;
  }();
  return all;
}

// ASCII only: the bytes of a multi-byte UTF-8 character return false, so Japanese text touching a
// code does not reject it.
bool alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The same recognition with RE2 doing the search.
size_t count_with_re2(const re2::RE2& re, std::string_view text) {
  // Must outlive the loop, since input and match point into it and all offsets are its byte
  // positions.
  std::string normalized = corvale::text::to_nfkc(text);
  re2::StringPiece input(normalized);
  re2::StringPiece match;
  size_t found = 0;
  size_t pos = 0;
  while (pos < normalized.size() &&
         re.Match(input, pos, normalized.size(), re2::RE2::UNANCHORED, &match, 1)) {
    const size_t begin = static_cast<size_t>(match.data() - normalized.data());
    const size_t end = begin + match.size();
    // A match starting at byte 1 of "xRJ123456" is dropped because 'x' precedes it; brackets,
    // spaces and the string's ends are accepted.
    if (!(begin > 0 && alnum(normalized[begin - 1])) &&
        !(end < normalized.size() && alnum(normalized[end])))
      ++found;
    // Continues after rejected matches too, so their text is not searched again.
    pos = end;
  }
  return found;
}

void BM_CodeScanner(benchmark::State& state) {
  const auto& all = components();
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& c : all)
      found += extract_code_candidates(c, CandidateSource::kFolder, 9600, "folder:0", std::nullopt)
                   .size();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_CodeScanner)->Unit(benchmark::kMillisecond);

void BM_CodeRe2(benchmark::State& state) {
  const auto& all = components();
  // Compiled outside the loop, so only normalising and matching are timed.
  const re2::RE2 re{std::string(kLenientCodePattern)};
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& c : all) found += count_with_re2(re, c);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_CodeRe2)->Unit(benchmark::kMillisecond);

}  // namespace
