/*
 * Decides whether a short term stands as a word of its own in UTF-8 text by looking at the
 * characters on both sides of a byte match. term_occurs finds the matches, char_before and char_at
 * decode the neighbours, and script_class sorts them. The left edge needs a change of class, while
 * the right edge goes through script_class_boundary, which also lets particles and honorifics
 * follow.
 */
#include "translation/glossary/term_match.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"
#include "text/unicode.h"

namespace corvale::translation {

namespace {

constexpr char32_t kReplacement = U'\uFFFD';

bool is_middle_dot(char32_t c) { return c == U'・' || c == U'･'; }

constexpr std::array<char32_t, 20> kFollowers = {U'か', U'が', U'く', U'さ', U'た', U'ち', U'っ',
                                                 U'で', U'と', U'に', U'ね', U'へ', U'も', U'や',
                                                 U'よ', U'を', U'君', U'様', U'殿', U'氏'};

bool is_follower(char32_t c) {
  return std::find(kFollowers.begin(), kFollowers.end(), c) != kFollowers.end();
}

}  // namespace

char32_t char_at(std::string_view text, size_t i) {
  char32_t cp = kReplacement;
  return utf8_sequence(text, i, &cp) != 0 ? cp : kReplacement;
}

char32_t char_before(std::string_view text, size_t end) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  char32_t cp = kReplacement;
  // The decoded length must reach exactly to end; a stray continuation byte after an ASCII letter
  // would otherwise read as that letter.
  return utf8_sequence(text, start, &cp) == end - start ? cp : kReplacement;
}

size_t char_count(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) i += std::max<size_t>(utf8_sequence(text, i), 1);
  return count;
}

ScriptClass script_class(char32_t c) {
  if (is_middle_dot(c)) return ScriptClass::MiddleDot;
  if (c >= 0x3041 && c <= 0x309F) return ScriptClass::Hiragana;
  if (c >= 0x30A0 && c <= 0x30FF) return ScriptClass::Katakana;
  if (c >= 0xAC00 && c <= 0xD7A3) return ScriptClass::Hangul;
  // U+3005 is 々: counting it as an ideograph keeps 佐 from matching inside 佐々木.
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0xF900 && c <= 0xFAFF) || c == 0x3005)
    return ScriptClass::Ideograph;
  if (text::is_ascii_alnum(c)) return ScriptClass::Alphanumeric;
  return ScriptClass::Other;
}

bool script_class_boundary(char32_t last, char32_t next) {
  const ScriptClass cls = script_class(last);
  if (cls == ScriptClass::MiddleDot || cls == ScriptClass::Other) return true;
  if (next == U'の' || next == U'は') return true;
  if (script_class(next) != cls) return true;
  // Reached only within one class: ゆき may end before が but not before な, and 姉 before 様 but not
  // before 妹.
  return is_follower(next);
}

bool term_occurs(std::string_view text, std::string_view term) {
  if (term.empty()) return false;
  if (char_count(term) > 3) return text.find(term) != std::string_view::npos;
  const char32_t first = char_at(term, 0);
  const char32_t last = char_before(term, term.size());
  const ScriptClass first_class = script_class(first);
  const bool left_always =
      first_class == ScriptClass::MiddleDot || first_class == ScriptClass::Other;
  // In 姉妹の姉 the match at byte 0 fails on 妹, and the search goes on to the one at byte 9, which
  // passes.
  for (size_t at = text.find(term); at != std::string_view::npos;
       at = text.find(term, at + term.size())) {
    const bool left = at == 0 || left_always || script_class(char_before(text, at)) != first_class;
    const size_t end = at + term.size();
    const bool right = end == text.size() || script_class_boundary(last, char_at(text, end));
    if (left && right) return true;
  }
  return false;
}

}  // namespace corvale::translation
