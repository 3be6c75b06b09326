/*
 * Turns raw subtitle text into cleaned characters, prefix-summed widths and ranked line-break
 * candidates. prepare_cue_text drives the work: it joins the cleaned lines as the language profile
 * asks, measures them, and then ranks the positions inside the text, through space_rank at a space
 * and between_rank elsewhere. The profile chooses the rules, so the same text can break
 * differently under another tag. In both rankers, punctuation found by trailing_break_class
 * decides before the word rules do.
 */
#include "transcript/cue_text.h"

#include <algorithm>

#include "text/unicode.h"
#include "transcript/cue_tables.h"

namespace corvale::transcript {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_hiragana(char32_t c) { return c >= 0x3041 && c <= 0x309F; }

// With a latin profile the limit of 84 units means 42 characters; the Korean limit of 32 means 16
// wide characters or 32 narrow ones.
uint64_t char_width(char32_t c, const LanguageProfile& profile) {
  return profile.latin || is_wide_character(c) ? 2 : 1;
}

bool listed(std::u32string_view word, const auto& list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

uint8_t rank_of(TrailingBreak t) {
  switch (t) {
    case TrailingBreak::SentenceEnd: return 0;
    case TrailingBreak::ClauseBreak: return 1;
    // Closer ends up here: a closing bracket with no mark behind it makes a weaker break than a
    // clause mark.
    default: return 2;
  }
}

// Rule for a break at the space chars[h].
uint8_t space_rank(const std::u32string& chars, size_t h, const LanguageProfile& profile) {
  const TrailingBreak t = trailing_break_class(chars, h);
  if (t != TrailingBreak::None) return rank_of(t);
  if (h + 1 < chars.size()) {
    // Such a space is only ranked low, whereas between_rank refuses the position altogether.
    if (in_set(kLineStartProhibited, chars[h + 1])) return 4;
    if (!profile.spaced) return 2;
  } else if (!profile.spaced) {
    return 2;
  }
  if (profile.latin) {
    if (listed(adjacent_word(chars, h, WordDirection::Backward), kEnglishNoLineEnd)) return 4;
    if (listed(adjacent_word(chars, h + 1, WordDirection::Forward), kEnglishLineStart)) return 2;
    return 3;
  }
  // Needs h >= 1, which holds because prepare_cue_text starts its scan at 1.
  return in_set(kKoreanEndings, chars[h - 1]) ? 2 : 3;
}

// Rule for a break between chars[h - 1] and chars[h], neither a space; none
// when the pair must stay together.
std::optional<uint8_t> between_rank(const std::u32string& chars, const std::vector<bool>& long_word,
                                    size_t h, const LanguageProfile& profile) {
  const char32_t before = chars[h - 1], at = chars[h];
  if (before == U' ') return std::nullopt;
  // Both neighbours must lie in an overlong word, so spaced text never breaks inside a word that
  // fits a line.
  if (profile.spaced && !(long_word[h - 1] && long_word[h])) return std::nullopt;
  if (in_set(kLineStartProhibited, at)) return std::nullopt;
  if (in_set(kOpeningBrackets, before)) return std::nullopt;
  // Two narrow characters stay together, which keeps a Latin word or a number whole inside
  // Japanese or Chinese text.
  if (!is_wide_character(before) && !is_wide_character(at)) return std::nullopt;
  const TrailingBreak t = trailing_break_class(chars, h);
  if (t != TrailingBreak::None) return rank_of(t);
  if (in_set(kOpeningBrackets, at)) return 2;
  if (is_hiragana(before) && !is_hiragana(at)) return 2;
  if (in_set(kChineseParticles, before)) return 2;
  if (in_set(kJapaneseParticles, before)) return 3;
  if (in_set(kChineseFunctionWords, at)) return 3;
  return 5;
}

// Characters of words wider than a line: only there may a spaced text break
// between two characters.
std::vector<bool> long_words(const PreparedText& p) {
  std::vector<bool> marks(p.size(), false);
  size_t i = 0;
  while (i < p.size()) {
    if (p.chars[i] == U' ') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < p.size() && p.chars[j] != U' ') ++j;
    // Reads the prefix sums, so the widths must be filled in before this runs.
    if (p.width(i, j) > p.profile.max_line_width)
      std::fill(marks.begin() + i, marks.begin() + j, true);
    i = j;
  }
  return marks;
}

}  // namespace

LanguageProfile language_profile(std::string_view tag) {
  // Without a dash, find gives npos and substr keeps the whole tag, so "ja" and "ja-JP" select the
  // same row.
  const std::string_view head = tag.substr(0, tag.find('-'));
  if (head == "ko") return {12, 32, true, false};
  if (head == "zh") return {9, 32, false, false};
  if (head == "ja") return {std::nullopt, 26, false, false};
  if (head == "en") return {20, 84, true, true};
  return {17, 84, true, true};
}

std::vector<std::u32string> join_cue_lines(std::string_view text) {
  std::vector<std::u32string> lines;
  size_t from = 0;
  // With <=, a text ending in a line feed gets one more pass over an empty line, which is then
  // left out; after the last line, from is size() + 1 and the loop ends.
  while (from <= text.size()) {
    size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) lf = text.size();
    // Control characters are left out of the display; removing them first
    // means a line of nothing else counts as empty.
    std::u32string raw = text::decode_utf8(text.substr(from, lf - from));
    // White-space controls such as tabs stay, so that collapse_white_space still sees a word
    // boundary there.
    std::erase_if(raw, [](char32_t c) { return is_control(c) && !text::is_white_space(c); });
    std::u32string line = text::collapse_white_space(raw);
    if (!line.empty()) lines.push_back(std::move(line));
    from = lf + 1;
  }
  return lines;
}

TrailingBreak trailing_break_class(std::u32string_view chars, size_t end) {
  bool stepped = false;
  // A mark followed by closing brackets still counts as that mark, and brackets after an ordinary
  // character give Closer. Brackets reaching back to the start of the text give None.
  for (size_t i = std::min(end, chars.size()); i > 0; --i) {
    const char32_t c = chars[i - 1];
    if (in_set(kClosingBrackets, c)) {
      stepped = true;
      continue;
    }
    if (in_set(kSentenceEndMarks, c)) return TrailingBreak::SentenceEnd;
    if (in_set(kClauseMarks, c)) return TrailingBreak::ClauseBreak;
    return stepped ? TrailingBreak::Closer : TrailingBreak::None;
  }
  return TrailingBreak::None;
}

std::u32string adjacent_word(std::u32string_view chars, size_t position, WordDirection direction) {
  size_t a = position, b = position;
  if (direction == WordDirection::Backward) {
    while (a > 0 && chars[a - 1] != U' ') --a;
  } else {
    while (b < chars.size() && chars[b] != U' ') ++b;
  }
  std::u32string word;
  for (size_t i = a; i < b; ++i) {
    const char32_t c = chars[i];
    // Other characters are skipped without ending the word, so "(Don't," yields "don't".
    if (text::is_ascii_alnum(c) || c == U'\'' ||
        (c > 0xA9 && (text::is_alphabetic(c) || (c >= 0xB2 && text::is_numeric(c)))))
      word.push_back(c);
  }
  return text::lower_full(word);
}

PreparedText prepare_cue_text(std::string_view text, const LanguageProfile& profile) {
  PreparedText p;
  p.profile = profile;
  const std::vector<std::u32string> lines = join_cue_lines(text);
  for (const std::u32string& line : lines) {
    // Unspaced text is joined directly unless ASCII letters or digits meet, since "OK" and "Go"
    // would merge into one word. line[0] exists because join_cue_lines leaves out empty lines.
    if (!p.chars.empty() &&
        (profile.spaced || (text::is_ascii_alnum(p.chars.back()) && text::is_ascii_alnum(line[0]))))
      p.chars.push_back(U' ');
    p.chars += line;
  }

  // The extra entry holds the 0 before the first character, so total_width() also works on empty
  // text.
  p.widths.assign(p.size() + 1, 0);
  for (size_t i = 0; i < p.size(); ++i)
    p.widths[i + 1] = p.widths[i] + char_width(p.chars[i], profile);

  if (lines.size() == 2) {
    auto fits = [&](const std::u32string& line) {
      uint64_t w = 0;
      for (char32_t c : line) w += char_width(c, profile);
      return w <= profile.max_line_width;
    };
    if (fits(lines[0]) && fits(lines[1]))
      p.kept_layout = text::to_utf8(lines[0]) + "\n" + text::to_utf8(lines[1]);
  }

  const std::vector<bool> long_word = long_words(p);
  // Starting at 1 leaves text before each break, and the rising pos is what the binary searches in
  // display_cues.cc depend on.
  for (size_t h = 1; h < p.size(); ++h) {
    if (p.chars[h] == U' ') {
      p.breaks.push_back({h, 1, space_rank(p.chars, h, profile)});
    } else if (auto rank = between_rank(p.chars, long_word, h, profile)) {
      p.breaks.push_back({h, 0, *rank});
    }
  }
  return p;
}

}  // namespace corvale::transcript
