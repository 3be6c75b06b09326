/*
 * Tests a character against a short table of inclusive code point ranges.
 */
#include "transcript/cue_tables.h"

namespace corvale::transcript {

bool is_wide_character(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kWide[] = {
      {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F}, {0xFF01, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD},
  };
  // No range starts below U+1100, so Latin text skips the scan.
  if (c < 0x1100) return false;
  for (const Range& r : kWide)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

}  // namespace corvale::transcript
