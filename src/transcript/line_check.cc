/*
 * Judges a single line by itself, giving back either its cleaned text with a comparison key or the
 * reason to drop it. check_line trims the line, shortens back-to-back repeats through collapse,
 * derives the key from the shortened text and then tries its rules in a fixed order, where the
 * first match names the reason. collapse_repeats wraps this for UTF-8 text and leaves out the key.
 */
#include "transcript/line_check.h"

#include <algorithm>
#include <unordered_map>

#include "text/unicode.h"
#include "transcript/compare_key.h"
#include "transcript/junk_tables.h"

namespace corvale::transcript {
namespace {

constexpr size_t kMaxUnit = 40;
constexpr size_t kShortUnit = 10;  // units up to this need 4 copies
constexpr size_t kShortCopies = 4;
constexpr size_t kLongCopies = 3;
constexpr size_t kMinRepetitive = 8;  // non-white-space characters
constexpr size_t kShortKey = 7;       // keys up to this are kept
constexpr size_t kUnpunctuatedKey = 201;

size_t non_white(std::u32string_view s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char32_t c) { return !text::is_white_space(c); }));
}

bool all_white(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return text::is_white_space(c); });
}

// Copies of c[p, p + n) back to back from p, counted up to `enough`.
size_t copies(std::u32string_view c, size_t p, size_t n) {
  const std::u32string_view unit = c.substr(p, n);
  size_t count = 1;
  while (p + (count + 1) * n <= c.size() && c.substr(p + count * n, n) == unit) ++count;
  return count;
}

struct Collapsed {
  std::u32string text;
  // Non-white characters of the runs at their original length, not of the two copies left.
  size_t run_chars = 0;
};

Collapsed collapse(std::u32string_view c) {
  Collapsed out;
  out.text.reserve(c.size());
  const size_t total = c.size();
  size_t p = 0;
  while (p < total) {
    bool collapsed = false;
    const size_t longest = std::min(kMaxUnit, total - p);
    // The shortest unit wins: "ハハハハハハ" is six copies of one character, not three of a pair, and
    // becomes "ハハ".
    for (size_t n = 1; n <= longest; ++n) {
      const size_t needed = n <= kShortUnit ? kShortCopies : kLongCopies;
      // Goes on instead of stopping because longer units can need less room: 10 characters take 4
      // copies, or 40, but 11 take 3, or 33.
      if (p + needed * n > total) continue;
      const std::u32string_view unit = c.substr(p, n);
      if (all_white(unit)) continue;
      const size_t count = copies(c, p, n);
      if (count < needed) continue;
      out.text.append(unit);
      out.text.append(unit);
      out.run_chars += count * non_white(unit);
      p += count * n;
      collapsed = true;
      break;
    }
    if (!collapsed) out.text.push_back(c[p++]);
  }
  return out;
}

bool contains_blocked(std::u32string_view key) {
  return std::any_of(kBlockedPhrases.begin(), kBlockedPhrases.end(), [&](std::u32string_view p) {
    return key.find(p) != std::u32string_view::npos;
  });
}

}  // namespace

std::string_view drop_reason_name(DropReason r) {
  switch (r) {
    case DropReason::EmptyText: return "EmptyText";
    case DropReason::Repetitive: return "Repetitive";
    case DropReason::NotJapanese: return "NotJapanese";
    case DropReason::Blocklisted: return "Blocklisted";
    case DropReason::DominantCharacter: return "DominantCharacter";
    case DropReason::Unpunctuated: return "Unpunctuated";
    case DropReason::RepeatedLine: return "RepeatedLine";
    case DropReason::InterjectionCluster: return "InterjectionCluster";
    case DropReason::ClosingPhrase: return "ClosingPhrase";
  }
  return "?";
}

std::variant<CheckedLine, DropReason> check_line(std::u32string_view input) {
  const std::u32string_view trimmed = text::trim_white_space(input);
  Collapsed collapsed = collapse(trimmed);
  const size_t s = non_white(trimmed);
  std::u32string key = compare_key(collapsed.text);
  const size_t f = key.size();

  if (key.empty()) return DropReason::EmptyText;
  // s comes from the trimmed text because run_chars also counts the original copies. With s = 10,
  // runs of 8 characters reach the 80 percent and drop the line.
  if (s >= kMinRepetitive && 10 * collapsed.run_chars >= 8 * s) return DropReason::Repetitive;
  if (contains_blocked(key)) return DropReason::Blocklisted;
  size_t japanese = 0, non_digits = 0;
  for (char32_t c : key) {
    if (is_japanese_script(c)) ++japanese;
    if (c < U'0' || c > U'9') ++non_digits;
  }
  // Digits count for neither side, so "2024年" passes with 1 of 1, and a key of digits alone passes
  // as well.
  if (2 * japanese < non_digits) return DropReason::NotJapanese;
  if (f > kShortKey) {
    std::unordered_map<char32_t, size_t> counts;
    size_t most = 0;
    for (char32_t c : key) most = std::max(most, ++counts[c]);
    // In a key of 10, one character may occur 6 times but not 7.
    if (10 * most > 6 * f) return DropReason::DominantCharacter;
    // Punctuation is looked for in the shortened text, while the length that triggers the search
    // is the key's.
    if (f >= kUnpunctuatedKey &&
        std::none_of(collapsed.text.begin(), collapsed.text.end(), [](char32_t c) {
          return kSentencePunctuation.find(c) != std::u32string_view::npos;
        }))
      return DropReason::Unpunctuated;
  }
  return CheckedLine{std::move(collapsed.text), std::move(key)};
}

LineCheck collapse_repeats(std::string_view text) {
  auto checked = check_line(text::decode_utf8(text));
  if (auto* reason = std::get_if<DropReason>(&checked)) return *reason;
  return text::to_utf8(std::get<CheckedLine>(checked).text);
}

}  // namespace corvale::transcript
