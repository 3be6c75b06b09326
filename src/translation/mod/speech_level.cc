#include "translation/mod/speech_level.h"

#include <array>
#include <string>

#include "base/utf8.h"
#include "text/unicode.h"

namespace corvale::translation {

namespace {

constexpr std::array<std::string_view, 13> kPoliteMarkers{
    "です",     "ます",     "ました", "ません",     "ましょう", "ください", "でした",
    "ございま", "いたしま", "いただ", "いらっしゃ", "でしょう", "くださ",
};

constexpr std::array<std::string_view, 6> kPlainOpenings{"うん", "ねえ", "ねぇ",
                                                         "ほら", "へー", "へぇ"};

constexpr std::array<std::string_view, 24> kPlainEndings{
    "じゃん", "だよ", "だね",   "よね", "かな",   "でしょ", "だろ",     "だもん",
    "もん",   "っけ", "ってば", "わけ", "けど",   "よ",     "ね",       "な",
    "の",     "さ",   "わ",     "ぞ",   "ちゃう", "じゃう", "ちゃった", "じゃった",
};

bool in_end_class(char32_t c) {
  switch (c) {
    case U',':
    case U'.':
    case U'\uFF0C':
    case U'\uFF0E':
    case U'!':
    case U'\uFF01':
    case U'?':
    case U'\uFF1F':
    case U'~':
    case U'\u301C':
    case U'\u30FC':
    case U'\u2015':
    case U'\u266A':
    case U'\u2661':
    case U'\u2764':
    case U'\u300D':
    case U'\u300F':
    case U'\uFF09':
    case U')':
    case U'\u3001':
    case U'\u3002':
    case U'\u2025':
    case U'\u2026': return true;
    default: return text::is_white_space(c);
  }
}

bool is_piece_break(char32_t c) {
  return c == U' ' || c == U'!' || c == U'?' || c == U'\u3002' || c == U'\uFF01' ||
         c == U'\uFF1F' || text::is_white_space(c);
}

// One character of a text: its bytes and its code point (U+FFFD for a byte
// that does not start a well-formed sequence, which then stands alone).
struct Char {
  size_t start;
  size_t size;
  char32_t cp;
};

Char char_at(std::string_view s, size_t i) {
  char32_t cp = 0;
  const size_t n = utf8_sequence(s, i, &cp);
  if (n == 0) return {i, 1, U'\uFFFD'};
  return {i, n, cp};
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool ends_plain(std::string_view piece) {
  const std::string_view rest = trim_end_class(piece);
  for (auto ending : kPlainEndings) {
    if (ends_with(rest, ending)) return true;
  }
  return false;
}

}  // namespace

std::string_view speech_level_name(SpeechLevel level) {
  return level == SpeechLevel::Banmal ? "banmal" : "jondaetmal";
}

std::optional<SpeechLevel> speech_level_from_name(std::string_view name) {
  if (name == "banmal") return SpeechLevel::Banmal;
  if (name == "jondaetmal") return SpeechLevel::Jondaetmal;
  return std::nullopt;
}

std::string_view trim_end_class(std::string_view text) {
  // Walk forward (UTF-8 cannot be decoded backwards safely when it is not
  // well-formed) and remember where the last character outside the class ends.
  size_t keep = 0;
  for (size_t i = 0; i < text.size();) {
    const Char c = char_at(text, i);
    i += c.size;
    if (!in_end_class(c.cp)) keep = i;
  }
  return text.substr(0, keep);
}

std::optional<SpeechLevel> line_speech_level(std::string_view line) {
  const std::string_view trimmed = text::trim_white_space(line);
  if (trimmed.empty()) return std::nullopt;
  for (auto marker : kPoliteMarkers) {
    if (trimmed.find(marker) != std::string_view::npos) return SpeechLevel::Jondaetmal;
  }
  if (trimmed.size() >= 6) {
    for (auto opening : kPlainOpenings) {
      if (trimmed.substr(0, opening.size()) == opening) return SpeechLevel::Banmal;
    }
  }
  size_t piece_start = 0;
  for (size_t i = 0; i < trimmed.size();) {
    const Char c = char_at(trimmed, i);
    i += c.size;
    if (!is_piece_break(c.cp)) continue;
    if (ends_plain(trimmed.substr(piece_start, c.start - piece_start))) return SpeechLevel::Banmal;
    piece_start = i;
  }
  if (ends_plain(trimmed.substr(piece_start))) return SpeechLevel::Banmal;
  return std::nullopt;
}

}  // namespace corvale::translation
