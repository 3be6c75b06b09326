#include "translation/tone/sentence_endings.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "text/unicode.h"
#include "translation/mod/speech_level.h"

namespace corvale::translation {

namespace {

constexpr char32_t kFirstSyllable = 0xAC00;
constexpr char32_t kLastSyllable = 0xD7A3;
constexpr int kFinalNone = 0;
constexpr int kFinalN = 4;   // ㄴ
constexpr int kFinalL = 8;   // ㄹ
constexpr int kFinalB = 17;  // ㅂ

bool is_syllable(char32_t c) { return c >= kFirstSyllable && c <= kLastSyllable; }
int final_of(char32_t c) { return static_cast<int>((c - kFirstSyllable) % 28); }

bool is_delimiter(char32_t c) {
  switch (c) {
    case U'\n':
    case U'!':
    case U'.':
    case U'?':
    case U'~':
    case U'\u2026':
    case U'\u2661':
    case U'\u2665':
    case U'\u266A':
    case U'\u3002':
    case U'\uFF01':
    case U'\uFF1F':
    case U'\uFF5E': return true;
    default: return false;
  }
}

bool one_of(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

// Nouns that only look like verb endings.
constexpr std::array<std::u32string_view, 19> kTwoSyllableNouns{
    U"귀지", U"휴지", U"바지", U"편지", U"가지", U"언니", U"바다", U"하나", U"아래", U"아까",
    U"남자", U"여자", U"의자", U"과자", U"모자", U"상자", U"혼자", U"그네", U"오일",
};
constexpr std::array<std::u32string_view, 7> kThreeSyllableNouns{
    U"마사지", U"이미지", U"메시지", U"페이지", U"어머니", U"할머니", U"카메라",
};

// Every syllable open (no final) and starting with ㅇ or ㅎ: 아아, 하하.
bool is_interjection(std::u32string_view word) {
  return std::all_of(word.begin(), word.end(), [](char32_t c) {
    const bool initial = (c >= 0xC544 && c <= 0xC78F) || (c >= 0xD558 && c <= 0xD7A3);
    return initial && final_of(c) == kFinalNone;
  });
}

std::optional<SpeechLevel> judge(std::u32string_view w) {
  const size_t n = w.size();
  const char32_t f = w[n - 1];
  if (n == 1) {
    if (one_of(f, U"가돼마봐와응자줘해")) return SpeechLevel::Banmal;
    if (f == U'네' || f == U'예') return SpeechLevel::Jondaetmal;
    return std::nullopt;
  }
  if (n == 2 &&
      std::find(kTwoSyllableNouns.begin(), kTwoSyllableNouns.end(), w) != kTwoSyllableNouns.end()) {
    return std::nullopt;
  }
  if (n == 3 && std::find(kThreeSyllableNouns.begin(), kThreeSyllableNouns.end(), w) !=
                    kThreeSyllableNouns.end()) {
    return std::nullopt;
  }
  const char32_t g = w[n - 2];
  if (f == U'요' || f == U'죠') return SpeechLevel::Jondaetmal;
  if (f == U'다' && g == U'니') return SpeechLevel::Jondaetmal;
  if (f == U'오' && g == U'시') return SpeechLevel::Jondaetmal;
  if (f == U'까' && g == U'니' && n >= 3 && (w[n - 3] == U'습' || final_of(w[n - 3]) == kFinalB)) {
    return SpeechLevel::Jondaetmal;
  }
  if (is_interjection(w)) return std::nullopt;
  if (one_of(f, U"걸군까나냐네니다돼든라래려렴마봐아야어와워자줘지해")) return SpeechLevel::Banmal;
  if (f == U'게' && final_of(g) == kFinalL) return SpeechLevel::Banmal;
  if (f == U'데' && (g == U'는' || g == U'던' || final_of(g) == kFinalN)) {
    return SpeechLevel::Banmal;
  }
  return std::nullopt;
}

void count_sentence(std::u32string_view sentence, SentenceEndings& out) {
  size_t end = sentence.size();
  while (end > 0 && !is_syllable(sentence[end - 1])) --end;
  if (end == 0) return;
  size_t start = end;
  while (start > 0 && is_syllable(sentence[start - 1])) --start;
  const auto level = judge(sentence.substr(start, end - start));
  if (level == SpeechLevel::Jondaetmal) ++out.polite;
  if (level == SpeechLevel::Banmal) ++out.plain;
}

}  // namespace

SentenceEndings count_sentence_endings(std::string_view text) {
  const std::u32string chars = text::decode_utf8(text);
  SentenceEndings out;
  size_t start = 0;
  for (size_t i = 0; i <= chars.size(); ++i) {
    if (i == chars.size() || is_delimiter(chars[i])) {
      count_sentence(std::u32string_view(chars).substr(start, i - start), out);
      start = i + 1;
    }
  }
  return out;
}

}  // namespace corvale::translation
