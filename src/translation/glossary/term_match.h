// Whether a name or glossary term occurs in a Japanese line as a word of
// its own: a short term (1 to 3 characters) must not run on into more
// characters of its own script, unless a particle or honorific follows.
//
//   term_occurs("姉が来た", "姉");        // true: a particle follows
//   term_occurs("姉妹", "姉");            // false: an ideograph follows
//   term_occurs("アリスちゃん", "アリス");  // true: hiragana follows katakana
//   term_occurs("アリスト", "アリス");      // false
#pragma once

#include <cstdint>
#include <string_view>

namespace corvale::translation {

enum class ScriptClass : uint8_t {
  MiddleDot,  // ・ U+30FB and ･ U+FF65, tested before katakana
  Hiragana,
  Katakana,
  Hangul,
  Ideograph,
  Alphanumeric,  // ASCII digits and letters only
  Other,
};

ScriptClass script_class(char32_t c);

// The character that starts at byte `i` (below the text's size), and the
// one that ends right before byte `end` (above 0); bytes that form no
// well-formed sequence read as U+FFFD.
char32_t char_at(std::string_view text, size_t i);
char32_t char_before(std::string_view text, size_t end);
// The number of characters, a byte outside any well-formed sequence counting
// as one; allocates nothing.
size_t char_count(std::string_view text);

// Whether a term whose last character is `last` may end before `next`: a
// middle dot or a character of class other always ends; so does a change of
// class, の or は, or a particle or honorific of the same class
// (か が く さ た ち っ で と に ね へ も や よ を 君 様 殿 氏).
bool script_class_boundary(char32_t last, char32_t next);

// An empty term never occurs; a term of more than 3 characters occurs
// wherever the text contains it; a shorter one needs an occurrence
// (non-overlapping, left to right) whose both edges pass. Exact bytes: no
// folding, no normalisation.
bool term_occurs(std::string_view text, std::string_view term);

}  // namespace corvale::translation
