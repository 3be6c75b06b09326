/*
 * Splits text into words by deciding, at each gap between two characters, whether a new word
 * starts there. segment_words turns the text into parallel lists of characters and character
 * classes, then adds up model scores for features of the six characters around the gap and of the
 * last three decisions. Key builds the joined feature strings and ScoreMap looks them up in tables
 * built once from the model. Each decision feeds the next ones, so the gaps must be visited from
 * left to right.
 */
#include "jobs/analysis/tinysegmenter.h"

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "base/utf8.h"
#include "jobs/analysis/tinysegmenter_model.h"

namespace corvale::jobs {

namespace {

struct KeyHash {
  using is_transparent = void;
  // Hashing as a view, together with equal_to<>, lets find() take a string_view without building a
  // std::string for each lookup. The standard gives equal strings and views the same hash.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One table of the model as a hash map; a missing key scores 0.
class ScoreMap {
 public:
  ScoreMap() = default;
  explicit ScoreMap(ModelTable table) {
    map_.reserve(table.size());
    for (const ModelEntry& e : table) map_.emplace(std::string(e.key), e.score);
  }
  int32_t operator[](std::string_view key) const {
    auto it = map_.find(key);
    return it == map_.end() ? 0 : it->second;
  }

 private:
  std::unordered_map<std::string, int32_t, KeyHash, std::equal_to<>> map_;
};

// maps() fills these fields by position and the tables share one type, so reordering them here
// alone would still compile but score with the wrong tables.
struct Maps {
  int32_t bias;
  ScoreMap bc1, bc2, bc3, bp1, bp2, bq1, bq2, bq3, bq4, bw1, bw2, bw3;
  ScoreMap tc1, tc2, tc3, tc4, tq1, tq2, tq3, tq4, tw1, tw2, tw3, tw4;
  ScoreMap uc1, uc2, uc3, uc4, uc5, uc6, up1, up2, up3, uq1, uq2, uq3;
  ScoreMap uw1, uw2, uw3, uw4, uw5, uw6;
};

const Maps& maps() {
  static const Maps m = [] {
    const TinySegmenterModel& t = tinysegmenter_model();
    return Maps{t.bias,          ScoreMap(t.bc1), ScoreMap(t.bc2), ScoreMap(t.bc3), ScoreMap(t.bp1),
                ScoreMap(t.bp2), ScoreMap(t.bq1), ScoreMap(t.bq2), ScoreMap(t.bq3), ScoreMap(t.bq4),
                ScoreMap(t.bw1), ScoreMap(t.bw2), ScoreMap(t.bw3), ScoreMap(t.tc1), ScoreMap(t.tc2),
                ScoreMap(t.tc3), ScoreMap(t.tc4), ScoreMap(t.tq1), ScoreMap(t.tq2), ScoreMap(t.tq3),
                ScoreMap(t.tq4), ScoreMap(t.tw1), ScoreMap(t.tw2), ScoreMap(t.tw3), ScoreMap(t.tw4),
                ScoreMap(t.uc1), ScoreMap(t.uc2), ScoreMap(t.uc3), ScoreMap(t.uc4), ScoreMap(t.uc5),
                ScoreMap(t.uc6), ScoreMap(t.up1), ScoreMap(t.up2), ScoreMap(t.up3), ScoreMap(t.uq1),
                ScoreMap(t.uq2), ScoreMap(t.uq3), ScoreMap(t.uw1), ScoreMap(t.uw2), ScoreMap(t.uw3),
                ScoreMap(t.uw4), ScoreMap(t.uw5), ScoreMap(t.uw6)};
  }();
  return m;
}

// The character classes of the model, tested in this order: kanji numerals
// (M), other kanji (H), hiragana (I), katakana (K), Latin letters (A),
// digits (N), anything else (O).
std::string_view char_class(char32_t c) {
  static constexpr std::u32string_view kNumerals = U"一二三四五六七八九十百千万億兆";
  // Must come before the kanji range, which also contains these characters: "三" (U+4E09) would
  // otherwise be "H" instead of "M".
  if (kNumerals.find(c) != std::u32string_view::npos) return "M";
  if ((c >= 0x4E00 && c <= 0x9FA0) || c == 0x3005 || c == 0x3006 || c == 0x30F5 || c == 0x30F6)
    return "H";
  if (c >= 0x3041 && c <= 0x3093) return "I";
  if ((c >= 0x30A1 && c <= 0x30F4) || c == 0x30FC || (c >= 0xFF70 && c <= 0xFF9E)) return "K";
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xFF41 && c <= 0xFF5A) ||
      (c >= 0xFF21 && c <= 0xFF3A))
    return "A";
  if ((c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19)) return "N";
  return "O";
}

// Builds feature keys by concatenation, as the model's tables are keyed.
class Key {
 public:
  // The returned view points into buffer_ and lasts only until the next call, which reuses the
  // same storage.
  template <class... Parts>
  std::string_view operator()(const Parts&... parts) {
    buffer_.clear();
    (buffer_.append(parts), ...);
    return buffer_;
  }

 private:
  std::string buffer_;
};

}  // namespace

std::vector<std::string> segment_words(std::string_view utf8) {
  std::vector<std::string> result;
  if (utf8.empty()) return result;
  // Repairing the text first means every sequence below has a length above 0; with n at 0 the loop
  // would never advance. The views in seg point into this string, so it must stay unchanged until
  // the end.
  const std::string text = is_well_formed_utf8(utf8) ? std::string(utf8) : utf8_lossy(utf8);

  // Three sentinels on each side, as the model was trained.
  std::vector<std::string_view> seg = {"B3", "B2", "B1"};
  std::vector<std::string_view> ctype = {"O", "O", "O"};
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t n = utf8_sequence(text, i, &c);
    seg.push_back(std::string_view(text).substr(i, n));
    ctype.push_back(char_class(c));
    i += n;
  }
  for (std::string_view s : {"E1", "E2", "E3"}) {
    seg.push_back(s);
    ctype.push_back("O");
  }

  const Maps& m = maps();
  Key key;
  // The first real character follows the three sentinels and always opens the first word, so no
  // decision is made for it.
  std::string word(seg[3]);
  // The last three decisions, newest in p3: "U" before there is one, "B" where a word began, "O"
  // where none did.
  std::string_view p1 = "U", p2 = "U", p3 = "U";
  // Runs from the second character to the last. Three characters give nine entries and decisions
  // at 4 and 5; a single character gives seven entries and no pass at all.
  for (size_t i = 4; i < seg.size() - 3; ++i) {
    // The gap judged lies between w3 and w4. For "私の名前" the first pass has w1 to w6 as B2, B1, 私,
    // の, 名, 前.
    const std::string_view w1 = seg[i - 3], w2 = seg[i - 2], w3 = seg[i - 1], w4 = seg[i],
                           w5 = seg[i + 1], w6 = seg[i + 2];
    const std::string_view c1 = ctype[i - 3], c2 = ctype[i - 2], c3 = ctype[i - 1], c4 = ctype[i],
                           c5 = ctype[i + 1], c6 = ctype[i + 2];
    int64_t score = m.bias;
    score += m.up1[p1] + m.up2[p2] + m.up3[p3];
    score += m.bp1[key(p1, p2)] + m.bp2[key(p2, p3)];
    score += m.uw1[w1] + m.uw2[w2] + m.uw3[w3] + m.uw4[w4] + m.uw5[w5] + m.uw6[w6];
    score += m.bw1[key(w2, w3)] + m.bw2[key(w3, w4)] + m.bw3[key(w4, w5)];
    score += m.tw1[key(w1, w2, w3)] + m.tw2[key(w2, w3, w4)] + m.tw3[key(w3, w4, w5)] +
             m.tw4[key(w4, w5, w6)];
    score += m.uc1[c1] + m.uc2[c2] + m.uc3[c3] + m.uc4[c4] + m.uc5[c5] + m.uc6[c6];
    score += m.bc1[key(c2, c3)] + m.bc2[key(c3, c4)] + m.bc3[key(c4, c5)];
    score += m.tc1[key(c1, c2, c3)] + m.tc2[key(c2, c3, c4)] + m.tc3[key(c3, c4, c5)] +
             m.tc4[key(c4, c5, c6)];
    score += m.uq1[key(p1, c1)] + m.uq2[key(p2, c2)] + m.uq3[key(p3, c3)];
    score += m.bq1[key(p2, c2, c3)] + m.bq2[key(p2, c3, c4)] + m.bq3[key(p3, c2, c3)] +
             m.bq4[key(p3, c3, c4)];
    score += m.tq1[key(p2, c1, c2, c3)] + m.tq2[key(p2, c2, c3, c4)] + m.tq3[key(p3, c1, c2, c3)] +
             m.tq4[key(p3, c2, c3, c4)];
    std::string_view p = "O";
    // A score of exactly 0 does not split. On a split the finished word goes out, and clear()
    // gives the moved-from string a known empty state before seg[i] starts the next word.
    if (score > 0) {
      result.push_back(std::move(word));
      word.clear();
      p = "B";
    }
    // Shifted oldest first, after the lookups have used the old values; another order would
    // overwrite a decision before it is passed on.
    p1 = p2;
    p2 = p3;
    p3 = p;
    word.append(seg[i]);
  }
  // The loop emits a word only when the next one begins, so the last one is still pending here.
  result.push_back(std::move(word));
  return result;
}

}  // namespace corvale::jobs
