/*
 * Picks keywords out of transcript texts and writes a given keyword list into a span's JSON
 * detail. transcript_keywords calls keyword_tokens for each text, which normalises, segments and
 * trims before accepted_keyword_tokens filters the whole token list, and the survivors are then
 * counted across the texts. The rules look at single characters and lengths, so they run on UTF-32
 * copies, while the word lists, counts and results stay UTF-8.
 */
#include "jobs/analysis/keywords.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>

#include "base/utf8.h"
#include "jobs/analysis/keyword_lists.h"
#include "jobs/analysis/tinysegmenter.h"
#include "json/writer.h"
#include "text/unicode.h"

namespace corvale::jobs {

namespace {

// An ill-formed byte becomes one U+FFFD and the scan moves on by one byte, so the loop always
// ends. U+FFFD is neither alphabetic nor numeric, so a token that holds it inside is rejected
// later.
std::u32string decode(std::string_view utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const size_t n = utf8_sequence(utf8, i, &c);
    out.push_back(n ? c : U'\uFFFD');
    i += n ? n : 1;
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// Goes by Unicode category, so "Ⅳ" and "①" count but "三" does not: it is a letter to Unicode and
// falls under the kanji rules instead.
bool is_numeric(char32_t c) {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) || is_numeric(c);
}

bool is_hiragana(char32_t c) { return c >= 0x3040 && c <= 0x309F; }

bool is_kanji_like(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || c == 0x3005 ||
         c == 0x3006 || c == 0x30F6;
}

// The token without leading and trailing characters that are neither
// alphabetic nor numeric.
std::u32string_view trim_to_alphanumeric(std::u32string_view token) {
  while (!token.empty() && !is_alphanumeric(token.front())) token.remove_prefix(1);
  while (!token.empty() && !is_alphanumeric(token.back())) token.remove_suffix(1);
  // The result views the caller's string, which must outlive it.
  return token;
}

// The text cut to its first kMaxKeywordTextChars characters.
std::string_view first_chars(std::string_view utf8) {
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size(); ++chars) {
    // Tested before the next character is read, so the cut falls on a character boundary and a
    // text of exactly 8192 characters comes back whole.
    if (chars == kMaxKeywordTextChars) return utf8.substr(0, i);
    const size_t n = utf8_sequence(utf8, i);
    i += n ? n : 1;
  }
  return utf8;
}

// The whole-word rule for an all-kanji token at `i` of `tokens`.
bool stands_whole(const std::vector<std::u32string>& tokens, size_t i) {
  if (i > 0 && !tokens[i - 1].empty() && is_kanji_like(tokens[i - 1].back())) return false;
  if (i + 1 < tokens.size() && !tokens[i + 1].empty()) {
    const std::u32string& next = tokens[i + 1];
    if (is_kanji_like(next.front())) return false;
    // The whole next token must be in the list, not just its first character: "中野" before "です"
    // stands, but "食" before "べる" is taken for the stem of a longer word and fails.
    if (is_hiragana(next.front()) && !is_keyword_particle(encode(next))) return false;
  }
  return true;
}

bool accepted(const std::vector<std::u32string>& tokens, size_t i, std::string_view utf8) {
  const std::u32string& t = tokens[i];
  // Lengths are in code points, not bytes. The lower bound also keeps the all_of tests below from
  // passing on an empty token.
  if (t.size() < 2 || t.size() > 32) return false;
  if (is_keyword_stop_word(utf8)) return false;
  if (!std::all_of(t.begin(), t.end(), is_alphanumeric)) return false;
  // Drops tokens such as "2024", "ありがとう" and "3つ"; one katakana, kanji or Latin letter is enough
  // to pass.
  if (std::all_of(t.begin(), t.end(), [](char32_t c) {
        return (c >= '0' && c <= '9') || is_numeric(c) || is_hiragana(c);
      }))
    return false;
  // Mixed tokens such as "食べ物" skip the neighbour test; it applies only when each character is
  // kanji-like.
  if (std::all_of(t.begin(), t.end(), is_kanji_like) && !stands_whole(tokens, i)) return false;
  return true;
}

}  // namespace

std::vector<std::string> accepted_keyword_tokens(std::span<const std::string> tokens) {
  std::vector<std::u32string> decoded;
  decoded.reserve(tokens.size());
  // The whole list is decoded first because the whole-word rule looks at both neighbours, and a
  // token that is itself rejected still counts as a neighbour.
  for (const std::string& t : tokens) decoded.push_back(decode(t));
  std::vector<std::string> out;
  for (size_t i = 0; i < tokens.size(); ++i)
    if (!decoded[i].empty() && accepted(decoded, i, tokens[i])) out.push_back(tokens[i]);
  return out;
}

std::vector<std::string> keyword_tokens(std::string_view text) {
  // The cut comes first, so the limit counts characters of the raw text and bounds the work after
  // it. NFKC then folds width before lower-casing: "ＲＰＧ" becomes "RPG", then "rpg".
  const std::string normal = text::to_lower_full(text::to_nfkc(first_chars(text)));
  std::vector<std::string> trimmed;
  for (const std::string& raw : segment_words(normal)) {
    const std::u32string decoded = decode(raw);
    const std::u32string_view core = trim_to_alphanumeric(decoded);
    // Tokens of pure punctuation or white space trim to nothing and leave the list, so the words
    // on either side of them become neighbours.
    if (!core.empty()) trimmed.push_back(encode(core));
  }
  return accepted_keyword_tokens(trimmed);
}

std::vector<Keyword> transcript_keywords(std::span<const std::string> texts,
                                         const VocabularySet& vocabulary) {
  std::map<std::string, uint32_t, std::less<>> counts;
  // Counts run over all texts together, so a word said once in each of two texts reaches 2.
  for (const std::string& text : texts)
    for (std::string& token : keyword_tokens(text)) ++counts[std::move(token)];
  std::vector<Keyword> kept;
  for (auto& [text, count] : counts)
    if (count >= 2 || (!vocabulary.empty() && vocabulary.contains(text)))
      kept.push_back(Keyword{text, count});
  // Sorting comes before the cut so that the least frequent words are the ones dropped. Map keys
  // are unique, so count and text fix the order completely: game 3, rpg 2, boss 2 becomes game,
  // boss, rpg.
  std::stable_sort(kept.begin(), kept.end(), [](const Keyword& a, const Keyword& b) {
    return a.occurrences != b.occurrences ? a.occurrences > b.occurrences : a.text < b.text;
  });
  if (kept.size() > kMaxChunkKeywords) kept.resize(kMaxChunkKeywords);
  return kept;
}

std::string speech_span_detail(std::span<const Keyword> keywords, uint64_t chunk_index,
                               std::span<const records::ActivitySpan> activity) {
  json::Writer w;
  w.begin_object();
  // Keys are written in byte order by hand, here and in the nested objects ("end_ms" before
  // "start_ms"); a new key belongs at its sorted place.
  w.key("activity");
  w.begin_array();
  for (const records::ActivitySpan& span : activity) {
    w.begin_object();
    w.key("end_ms");
    w.write_u64(span.end_ms);
    w.key("start_ms");
    w.write_u64(span.start_ms);
    w.end_object();
  }
  w.end_array();
  w.key("chunk_index");
  w.write_u64(chunk_index);
  w.key("keyword_recipe");
  w.write_string(kKeywordRecipe);
  w.key("keywords");
  w.begin_array();
  for (const Keyword& k : keywords) {
    w.begin_object();
    w.key("occurrences");
    w.write_u64(k.occurrences);
    w.key("text");
    w.write_string(k.text);
    w.end_object();
  }
  w.end_array();
  w.key("ownership");
  w.write_string(kSpanOwnership);
  w.end_object();
  return w.take();
}

}  // namespace corvale::jobs
