/*
 * Searches a text for the words of two tables and turns the hits into genre and language
 * candidates. Text and keyword pass through the same fold before they are compared, so letter case
 * and full-width forms make no difference. Rows are walked in table order, which is also the order
 * of the results, and a row stops at its first keyword that hits. The detail quotes the text as it
 * was given, not its folded form.
 */
#include "organize/evidence/marks.h"

#include "text/unicode.h"

namespace corvale::organize {
namespace {

constexpr size_t kExcerptLimit = 80;

bool ascii_alnum_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the folded keyword k counts in the folded text s.
bool keyword_counts(std::string_view s, std::string_view k) {
  // find reports an empty keyword in any text, so it has to be turned away before the search.
  if (k.empty()) return false;
  // Longer or non-ASCII keywords count anywhere, even inside a word: "binaural" is found in
  // "binaurally", while "asmr" needs free edges.
  if (!(text::is_ascii(k) && k.size() <= 5)) return s.find(k) != std::string_view::npos;
  // Neighbours are compared as bytes: a byte of a longer UTF-8 character is
  // never an ASCII letter or digit.
  for (size_t at = s.find(k); at != std::string_view::npos; at = s.find(k, at + 1)) {
    // A refused hit doesn't end the search: in "asleep sleep" the hit at 1 fails on the "a" before
    // it, and the one at 7 counts.
    const bool before_ok = at == 0 || !ascii_alnum_byte(s[at - 1]);
    const size_t end = at + k.size();
    const bool after_ok = end == s.size() || !ascii_alnum_byte(s[end]);
    if (before_ok && after_ok) return true;
  }
  return false;
}

uint32_t genre_confidence(EvidenceSource source) {
  switch (source) {
    case EvidenceSource::file:
      return 7500;
    case EvidenceSource::ocr:
      return 6500;
    default:
      return 8500;
  }
}

std::string detail_for(std::string_view keyword, std::string_view text) {
  std::string detail(keyword);
  detail += " ← ";
  detail += text_excerpt(text, kExcerptLimit);
  return detail;
}

}  // namespace

const std::vector<KeywordRow>& genre_keywords() {
  // Built once on the first call and shared by reference; the views point at string literals, so
  // they stay valid for the whole run.
  static const std::vector<KeywordRow> rows = {
      {"ASMR", {"asmr"}},
      {"耳かき", {"耳かき", "耳掻き", "みみかき", "耳そうじ", "耳掃除"}},
      {"耳舐め", {"耳舐め", "耳なめ", "みみなめ"}},
      {"睡眠", {"睡眠", "安眠", "寝かしつけ", "おやすみ", "快眠", "入眠", "sleep"}},
      {"添い寝", {"添い寝"}},
      {"バイノーラル", {"バイノーラル", "ダミーヘッド", "binaural", "dummy head", "ku100"}},
      {"囁き", {"囁き", "ささやき", "whisper"}},
      {"癒し", {"癒し", "癒やし", "いやし", "ヒーリング", "healing"}},
      {"マッサージ", {"マッサージ", "massage", "リフレ"}},
      {"ボイスドラマ", {"ボイスドラマ", "ドラマcd", "voice drama", "audio drama"}},
      {"シチュエーション", {"シチュエーション", "シチュボ", "situation"}},
      {"百合", {"百合", "yuri"}},
      {"方言", {"方言", "関西弁", "京都弁", "博多弁", "東北弁"}},
      {"実演", {"実演"}},
      {"朗読", {"朗読", "読み聞かせ"}},
      {"環境音", {"環境音", "自然音", "雨音", "焚き火", "波音"}},
      {"音楽", {"歌", "歌ってみた", "カバー", "song"}},
      {"トーク", {"ラジオ", "radio", "トーク"}},
  };
  return rows;
}

const std::vector<KeywordRow>& language_marks() {
  static const std::vector<KeywordRow> rows = {
      {"en", {"英語版", "english", "[en]", "(en)", "[eng]", "(eng)", "eng ver", "english ver"}},
      {"zh",
       {"中文", "中国語", "簡体", "简体", "繁體", "繁体", "chinese", "[zh]", "(zh)", "汉化", "漢化"}},
      {"ko", {"한국어", "韓国語", "korean", "[ko]", "(ko)", "한글"}},
  };
  return rows;
}

std::string fold_for_search(std::string_view text) {
  return text::to_lower_full(text::to_nfkc(text));
}

std::vector<EvidenceCandidate> genre_candidates(std::string_view text, EvidenceSource source) {
  std::vector<EvidenceCandidate> out;
  const std::string s = fold_for_search(text);
  for (const KeywordRow& row : genre_keywords()) {
    for (std::string_view keyword : row.keywords) {
      if (!keyword_counts(s, fold_for_search(keyword))) continue;
      out.push_back({.value = std::string(row.value),
                     .value_key = fold_name_key(row.value),
                     .detail = detail_for(keyword, text),
                     .confidence_bp = genre_confidence(source),
                     .source = source,
                     .field = EvidenceField::genre});
      // One hit is enough for the row, so the order of its keywords decides which one the detail
      // shows.
      break;
    }
  }
  return out;
}

std::vector<EvidenceCandidate> language_candidates(std::string_view text, EvidenceSource source) {
  std::vector<EvidenceCandidate> out;
  const std::string s = fold_for_search(text);
  for (const KeywordRow& row : language_marks()) {
    for (std::string_view mark : row.keywords) {
      // Marks have no edge test; the short ones carry their own brackets instead. A full-width
      // "［EN］" folds to "[en]" and is found, while a bare "en" is not.
      if (s.find(fold_for_search(mark)) == std::string::npos) continue;
      out.push_back({.value = std::string(row.value),
                     .value_key = std::string(row.value),
                     .detail = detail_for(mark, text),
                     .confidence_bp = source == EvidenceSource::ocr ? 6500u : 9000u,
                     .source = source,
                     .field = EvidenceField::language});
      break;
    }
  }
  return out;
}

std::string text_excerpt(std::string_view text, size_t limit) {
  // The cut is made on characters, so it never splits one in its UTF-8 bytes; with limit 80 the
  // closing "…" makes 81.
  const std::u32string words = text::collapse_white_space(text::decode_utf8(text));
  if (words.size() <= limit) return text::to_utf8(words);
  return text::to_utf8(std::u32string_view(words).substr(0, limit)) + "…";
}

}  // namespace corvale::organize
