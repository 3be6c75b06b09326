// Transcript keywords: the few words of a recognised audio chunk that become
// suggested tags of the media and are listed in the detail of each speech
// span.
//
// keyword_tokens turns one text into candidate words: the first 8192
// characters, NFKC, full lower case, TinySegmenter, each token trimmed to
// its alphabetic or numeric core; then a token is kept only when it is 2 to
// 32 characters long, not a stop word, entirely alphabetic or numeric, not
// made only of digits, numerals and hiragana, and -- when it is all kanji --
// a whole word: no kanji at the neighbouring edges, and a following
// hiragana token must be a particle. transcript_keywords counts the tokens
// of a chunk's texts and keeps those seen twice or known as tag keys (the
// vocabulary, vocabulary.h): at most 16, by count then text.
//
//   auto chunk = transcript_keywords(texts, *vocab);        // [{"rpg",2}, ...]
//   std::string detail = speech_span_detail(span_keywords, 3, activity);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/analysis/vocabulary_set.h"
#include "records/chunk_result.h"

namespace corvale::jobs {

// Names the rules above in every span detail.
inline constexpr std::string_view kKeywordRecipe = "tinysegmenter-0.1.1-nfkc-stop-whole-repeat-v2";
// How speech spans own the chunk's activity spans.
inline constexpr std::string_view kSpanOwnership = "timestamp-v1";

inline constexpr size_t kMaxKeywordTextChars = 8192;
inline constexpr size_t kMaxChunkKeywords = 16;

struct Keyword {
  std::string text;
  uint32_t occurrences = 0;
  friend bool operator==(const Keyword&, const Keyword&) = default;
};

// The accepted tokens of one text, in text order, duplicates kept.
std::vector<std::string> keyword_tokens(std::string_view text);

// The acceptance rules alone, over the segmented and trimmed tokens of a
// text (the neighbours of the whole-word rule are tokens of this list).
std::vector<std::string> accepted_keyword_tokens(std::span<const std::string> tokens);

// The keywords of a chunk: count the tokens of every text; keep a token
// counted at least twice, or one in a non-empty vocabulary; order by count
// descending, then text in byte order; at most kMaxChunkKeywords.
std::vector<Keyword> transcript_keywords(std::span<const std::string> texts,
                                         const VocabularySet& vocabulary);

// The detail JSON of one speech span: compact, members in byte order --
// {"activity":[{"end_ms":..,"start_ms":..}],"chunk_index":n,
//  "keyword_recipe":"…","keywords":[{"occurrences":k,"text":"…"}],"ownership":"timestamp-v1"}.
std::string speech_span_detail(std::span<const Keyword> keywords, uint64_t chunk_index,
                               std::span<const records::ActivitySpan> activity);

}  // namespace corvale::jobs
