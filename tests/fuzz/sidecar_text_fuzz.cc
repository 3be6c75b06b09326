// libFuzzer target for the subtitle parsers and the sidecar cue grouping: any
// text parses (the first byte picks srt, vtt, lrc or another extension) into
// sorted cues of at least 300 ms with non-blank texts, and any cue list
// groups into windows that tile the time line. Run by scripts/fuzz.sh; the
// test suite replays corpus/sidecar_text (fuzz_replay_sidecar_text).
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "audio/sidecar/sidecar_chunks.h"
#include "audio/sidecar/subtitle_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::audio;
  if (size == 0) return 0;
  static const char* const kExtensions[] = {"srt", "vtt", "lrc", "ass"};
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<Cue> cues = parse_subtitle_text(text, kExtensions[data[0] % 4]);
  for (size_t i = 0; i < cues.size(); ++i) {
    if (cues[i].text.empty() || cues[i].end_ms < cues[i].start_ms + 300) std::abort();
    if (i > 0 && cues[i].start_ms < cues[i - 1].start_ms) std::abort();
  }
  // The grouping also sees the raw bytes as cue times, so that it meets
  // overlaps and dense stretches the parsers rarely make.
  std::vector<Cue> raw = cues;
  for (size_t i = 0; i + 4 <= text.size() && raw.size() < 2000; i += 4) {
    const uint64_t start = (static_cast<uint64_t>(static_cast<uint8_t>(text[i])) << 12) |
                           static_cast<uint8_t>(text[i + 1]);
    raw.push_back(Cue{start, start + static_cast<uint8_t>(text[i + 2]) * 97u,
                      std::string(text.substr(i, 4)), 10000});
  }
  uint64_t at = 0;
  const auto windows = chunk_sidecar_cues(raw, std::nullopt);
  if (windows.empty() || !windows.back().is_last) std::abort();
  for (const SidecarChunk& w : windows) {
    if (w.start_ms != at || w.cues.size() > 200 || w.owned_end_ms < w.start_ms) std::abort();
    at = w.owned_end_ms;
  }
  return 0;
}
