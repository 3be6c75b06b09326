// Preparing and laying out 10,000 transcript lines with one English
// translation each, against only splitting the same texts into characters
// with ICU (the floor every preparation pays).
#include <benchmark/benchmark.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "../jobs/japanese_lines.h"
#include "transcript/cue_layout.h"

namespace {

using namespace corvale::transcript;

const char* const kEnglishLines[] = {
    "Wake up, it's morning. Aren't we meeting at Tokyo Station today?",
    "I'll clean your ears now. Relax and take a slow, deep breath.",
    "This RPG takes place at a magic academy, and the hero keeps learning new spells.",
    "Rest in the room of the hot-spring inn while you listen to the rain.",
};

std::vector<std::pair<std::string, std::string>> lines() {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < 10000; ++i)
    out.emplace_back(bench::kJapaneseLines[i % std::size(bench::kJapaneseLines)],
                     kEnglishLines[i % std::size(kEnglishLines)]);
  return out;
}

void BM_PrepareAndLayOut(benchmark::State& state) {
  const auto texts = lines();
  const LanguageProfile ja = language_profile("ja"), en = language_profile("en");
  for (auto _ : state)
    for (const auto& [line, translation] : texts) {
      const PreparedText a = prepare_cue_text(line, ja);
      const PreparedText b = prepare_cue_text(translation, en);
      std::string shown = layout_lines(a, 0, a.size(), false) + layout_lines(b, 0, b.size(), true);
      benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_PrepareAndLayOut)->Unit(benchmark::kMillisecond);

void BM_SplitIntoCharactersFloor(benchmark::State& state) {
  const auto texts = lines();
  for (auto _ : state)
    for (const auto& [line, translation] : texts)
      for (const std::string* t : {&line, &translation}) {
        const icu::UnicodeString s = icu::UnicodeString::fromUTF8(*t);
        std::u32string chars;
        for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) chars.push_back(s.char32At(i));
        benchmark::DoNotOptimize(chars);
      }
}
BENCHMARK(BM_SplitIntoCharactersFloor)->Unit(benchmark::kMillisecond);

}  // namespace
