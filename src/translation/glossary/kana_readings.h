// Readings of kana names: Korean Hangul (the usual transcription of
// Japanese, with its common alternative renderings) and Hepburn romaji
// (with long-vowel variants), so that a name comes out the same way in
// every line of a work.
//
//   kana_to_hangul("とうきょう");     // "도쿄"
//   hangul_variants("とうきょう");    // {"토쿄", "토우쿄우", "도우쿄우"}
//   kana_to_romaji("さっぽろ");       // "Sapporo"
//   romaji_variants("コウタ");        // {"Kouta", "Kōta"}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::translation {

// One entry of the reading table: one or two kana (hiragana), its Hepburn
// romaji and its Hangul syllable (aspirated for the voiceless rows).
struct KanaReading {
  std::u32string_view kana;
  std::string_view romaji;
  char32_t hangul;
};

struct KanaToken {
  enum class Kind : uint8_t { Kana, MoraicN, Sokuon, LongMark, Separator };
  Kind kind = Kind::Kana;
  const KanaReading* reading = nullptr;  // for Kana
  friend bool operator==(const KanaToken&, const KanaToken&) = default;
};

// At least one kana (hiragana, katakana or ー) and otherwise only kana and
// name separators (space, U+3000, ・, ･).
bool is_kana_text(std::string_view text);
std::string to_hiragana(std::string_view text);
std::string to_katakana(std::string_view text);

// The tokens of a trimmed kana text (katakana read as hiragana); none when a
// character has no reading or no kana token comes out.
std::optional<std::vector<KanaToken>> parse_kana(std::string_view text);

struct HangulOptions {
  bool word_initial_plain = true;  // ㅊ ㅋ ㅌ become ㅈ ㄱ ㄷ at the start of a word
  bool keep_long = false;          // long vowels written out
  bool sokuon_siot = false;        // っ as the final ㅅ
  char32_t tsu = U'츠';            // 츠, 쓰 or 쯔
};

std::string kana_to_hangul_text(const std::vector<KanaToken>& tokens, const HangulOptions& options);
// The default reading of a kana text; none otherwise or when empty.
std::optional<std::string> kana_to_hangul(std::string_view text);
// Every other reading under the option combinations (at most 23), in a fixed
// order; empty when the text has no default reading.
std::vector<std::string> hangul_variants(std::string_view text);

// Mode 0 drops long vowels, 1 spells them out, 2 writes macrons.
std::string kana_to_romaji_text(const std::vector<KanaToken>& tokens, int mode);
std::optional<std::string> kana_to_romaji(std::string_view text);
// The mode 1 and mode 2 readings that differ from the default.
std::vector<std::string> romaji_variants(std::string_view text);

}  // namespace corvale::translation
