// libFuzzer target for the line check and the segment split on any bytes:
// neither may crash, a kept line is trimmed and no longer than its input, and
// split pieces cover the segment's span in order. The first two bytes choose
// the segment's duration. Run by scripts/fuzz.sh; the test suite replays
// corpus/transcript_text (fuzz_replay_transcript_text).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/unicode.h"
#include "transcript/line_check.h"
#include "transcript/segment_split.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale;
  if (size < 2) return 0;
  const uint64_t duration = (uint64_t{data[0]} << 8 | data[1]) * 16;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  const transcript::LineCheck checked = transcript::collapse_repeats(text);
  if (const auto* kept = std::get_if<std::string>(&checked)) {
    const std::u32string chars = text::decode_utf8(*kept);
    if (chars.empty() || text::trim_white_space(std::u32string_view(chars)).size() != chars.size())
      std::abort();
    if (chars.size() > text::decode_utf8(text).size()) std::abort();
  }

  const records::TranscriptSegment segment{1000, 1000 + duration, text, 5000};
  const auto pieces = transcript::audio_split_items(segment);
  if (pieces.empty()) std::abort();
  if (pieces.size() == 1) {
    if (!(pieces[0] == segment)) std::abort();
    return 0;
  }
  uint64_t cur = segment.start_ms;
  for (const auto& p : pieces) {
    if (p.start_ms != cur || p.end_ms <= p.start_ms || p.confidence_bp != segment.confidence_bp)
      std::abort();
    cur = p.end_ms;
  }
  if (cur != segment.end_ms) std::abort();
  return 0;
}
