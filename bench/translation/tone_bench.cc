// The speech-level text verdicts at scale: one iteration judges 100k
// Japanese lines with line_speech_level, or counts the sentence endings of
// 100k Korean lines.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "../jobs/japanese_lines.h"
#include "translation/mod/speech_level.h"
#include "translation/tone/sentence_endings.h"

namespace corvale::bench {
namespace {

// Times two text classifiers on plain strings held in memory. Each benchmark first expands a short
// list of sample lines to kLines strings outside the timed loop, then passes every string to the
// function under test and sums the results, so that the calls cannot be optimised away.
constexpr size_t kLines = 100'000;

constexpr std::array<const char*, 6> kKoreanLines{
    "오빠, 일어나. 아침이야! 오늘 도쿄역에서 만나기로 했잖아?",
    "귀청소 해 드릴게요. 힘을 빼고 천천히 숨을 쉬세요.",
    "메이드 미카입니다. 주인님, 어서 오세요. 홍차를 가져왔습니다.",
    "심장 소리, 들려? 두근두근하지. 후후, 귀여워♡",
    "하하하! 그건 좀 아니지~ 괜찮은데",
    "내일 회의는 오전 열 시부터입니까? 자료 잊지 마",
};

template <class Lines>
std::vector<std::string> repeat(const Lines& lines) {
  std::vector<std::string> out;
  out.reserve(kLines);
  // Cycles through the samples: with the six Korean lines, 100,000 % 6 is 4, so the first four
  // appear 16,667 times and the last two 16,666 times.
  for (size_t i = 0; i < kLines; ++i) out.emplace_back(lines[i % std::size(lines)]);
  return out;
}

void BM_LineSpeechLevel(benchmark::State& state) {
  // The leading :: is needed because a plain bench would name corvale::bench here.
  const auto lines = repeat(::bench::kJapaneseLines);
  for (auto _ : state) {
    size_t decided = 0;
    for (const auto& line : lines) decided += translation::line_speech_level(line).has_value();
    benchmark::DoNotOptimize(decided);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLines));
}
BENCHMARK(BM_LineSpeechLevel)->Unit(benchmark::kMillisecond);

void BM_CountSentenceEndings(benchmark::State& state) {
  const auto lines = repeat(kKoreanLines);
  for (auto _ : state) {
    uint64_t total = 0;
    for (const auto& line : lines) {
      const auto e = translation::count_sentence_endings(line);
      total += e.polite + e.plain;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLines));
}
BENCHMARK(BM_CountSentenceEndings)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::bench
