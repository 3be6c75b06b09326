// Cues for 2,000 transcript lines with two translations each, written as
// SubRip, against formatting the same cue times alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../jobs/japanese_lines.h"
#include "transcript/transcript_export.h"

namespace {

using namespace corvale::transcript;

std::vector<ExportCue> spans() {
  const char* const english[] = {
      "Wake up, it's morning. Aren't we meeting at Tokyo Station today?",
      "I'll clean your ears now. Relax and take a slow, deep breath.",
      "This RPG takes place at a magic academy, and the hero keeps learning new spells. "
      "Every chapter adds a harder exam, a new friend and a secret of the old library.",
  };
  const char* const korean[] = {"오빠, 일어나. 아침이야.",
                                "귀 청소를 해 줄게요. 천천히 숨을 쉬세요."};
  std::vector<ExportCue> out;
  for (int64_t i = 0; i < 2000; ++i)
    out.push_back(
        ExportCue{bench::kJapaneseLines[i % std::size(bench::kJapaneseLines)],
                  {{"en", english[i % std::size(english)]}, {"ko", korean[i % std::size(korean)]}},
                  i * 4000,
                  i * 4000 + 3000});
  return out;
}

void BM_CuesAndSubRip(benchmark::State& state) {
  const auto input = spans();
  for (auto _ : state) {
    std::vector<ExportCue> cues;
    for (auto& [i, c] : build_export_cues(input, -500)) cues.push_back(std::move(c));
    std::string srt = write_srt(cues);
    benchmark::DoNotOptimize(srt);
  }
}
BENCHMARK(BM_CuesAndSubRip)->Unit(benchmark::kMillisecond);

void BM_TimesAloneFloor(benchmark::State& state) {
  const auto input = spans();
  for (auto _ : state) {
    std::string out;
    for (const ExportCue& c : input)
      out += srt_timestamp(c.start_ms) + " --> " + srt_timestamp(c.end_ms) + "\n";
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TimesAloneFloor)->Unit(benchmark::kMillisecond);

}  // namespace
