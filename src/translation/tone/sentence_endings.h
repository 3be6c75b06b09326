// Polite and plain sentence endings of a Korean text: the text is cut into
// sentences at line feeds and closing punctuation (! . ? ~ … ♡ ♥ ♪ 。 ！ ？ ～),
// and each sentence is judged by its last Hangul word.
//
//   SentenceEndings e = count_sentence_endings("그래? 알았어.");   // {0, 2}
#pragma once

#include <cstdint>
#include <string_view>

namespace corvale::translation {

struct SentenceEndings {
  uint64_t polite = 0;
  uint64_t plain = 0;
  friend bool operator==(const SentenceEndings&, const SentenceEndings&) = default;
};

SentenceEndings count_sentence_endings(std::string_view text);

}  // namespace corvale::translation
