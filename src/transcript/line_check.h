// The check of one recognised line: trimmed, runs of a repeated unit
// shortened to two copies, and rejected when nothing is left, when it is
// mostly repetition, a stock video phrase, not Japanese, dominated by one
// character, or a very long run without punctuation.
//
//   LineCheck r = collapse_repeats(" ああああ ");
//   if (auto* kept = std::get_if<std::string>(&r)) store(*kept);   // "ああ"
//
// Work is linear in the text: at each position at most 40 unit lengths are
// tried, each compared over at most 160 characters before it is consumed.
#pragma once  // Map: docs/architecture.md#transcript

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace corvale::transcript {

enum class DropReason : uint8_t {
  EmptyText = 0,
  Repetitive = 1,
  NotJapanese = 2,
  Blocklisted = 3,
  DominantCharacter = 4,
  Unpunctuated = 5,
  RepeatedLine = 6,
  InterjectionCluster = 7,
  ClosingPhrase = 8,
};

std::string_view drop_reason_name(DropReason r);

// The cleaned text, or why the line is junk (codes 0 to 5 only).
using LineCheck = std::variant<std::string, DropReason>;

LineCheck collapse_repeats(std::string_view text);

// The same on code points: the cleaned text and its comparison key, so the
// chunk rules need not compute the key twice.
struct CheckedLine {
  std::u32string text;
  std::u32string key;
};
std::variant<CheckedLine, DropReason> check_line(std::u32string_view text);

}  // namespace corvale::transcript
