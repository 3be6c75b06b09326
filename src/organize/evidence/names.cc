/*
 * Reduces a raw credit value to person or circle names. The splitter first cuts the value where
 * the names end, then breaks it at separators and hands each piece to the cleaner. The cleaner
 * normalises the piece, strips brackets, honorifics and edge characters until nothing changes, and
 * only then applies the length limit and the rejection rules. That order matters, since the rules
 * compare against the bare name.
 */
#include "organize/evidence/names.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "organize/evidence/patterns.h"
#include "text/unicode.h"

namespace corvale::organize {
namespace {

struct BracketPair {
  char32_t open;
  char32_t close;
};
// The cleaner has applied NFKC by the time these are used, so the ASCII forms also stand for
// full-width parentheses and square brackets.
constexpr std::array<BracketPair, 5> kBrackets = {
    {{U'(', U')'}, {U'[', U']'}, {U'「', U'」'}, {U'【', U'】'}, {U'<', U'>'}}};

constexpr std::array<std::u32string_view, 14> kHonorifics = {
    U"さま", U"様",       U"さん",        U"氏",     U"先生", U"ちゃん", U"くん",
    U"君",   U"(敬称略)", U"（敬称略）", U"敬称略", U"他",   U"ほか",   U"など"};

constexpr std::u32string_view kEdgeChars =
    U"\"'`“”‘’「」『』()[]【】<>:：・.。,，!！?？~〜-_*#";

// Compared with the whole lower-cased name, so entries must be in lower case; "他" rejects only a
// name that is exactly "他".
constexpr std::array<std::string_view, 52> kStopWords = {
    "なし",         "無し",       "無",           "未定",       "不明",       "非公開",
    "女性",         "男性",       "他",           "ほか",       "その他",     "etc",
    "有り",         "あり",       "none",         "n/a",        "na",         "tbd",
    "tba",          "複数",       "全員",         "一人",       "二人",       "各種",
    "フリー素材",   "free",       "オリジナル",   "original",   "サークル",   "circle",
    "自作",         "本人",       "作者",         "unknown",    "-",          "ー",
    "―",            "?",          "？",           "順不同",     "五十音順",   "あいうえお順",
    "登場順",       "敬称略",     "募集中",       "調整中",     "準備中",     "公開予定",
    "ガヤ",         "モブ",       "various artists", "unknown artist"};

constexpr std::array<std::u32string_view, 9> kLabelWords = {
    U"voice", U"ボイス", U"声優", U"cv", U"c.v", U"bgm", U"track", U"トラック", U"効果音"};

constexpr std::array<std::string_view, 7> kFileFragments = {".mp3", ".wav", ".flac", ".txt",
                                                            ".jpg", ".png", ".zip"};

// Both widths are listed because the splitter works on its input without normalising it.
constexpr std::u32string_view kValueClosers = U")）]】」』>＞〉》\n\r\t｝}";
constexpr std::u32string_view kNameSeparators = U"、,，/／&＆+＋|｜;；";

bool ends_with(std::u32string_view s, std::u32string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
bool starts_with(std::u32string_view s, std::u32string_view head) {
  return s.substr(0, head.size()) == head;
}

std::u32string trim_end(std::u32string_view s) {
  size_t e = s.size();
  while (e > 0 && text::is_white_space(s[e - 1])) --e;
  return std::u32string(s.substr(0, e));
}

bool is_edge(char32_t c) {
  return text::is_white_space(c) || kEdgeChars.find(c) != std::u32string_view::npos;
}

// One pass of the bracket, honorific and edge rules.
std::u32string clean_pass(std::u32string s) {
  for (const BracketPair& b : kBrackets) {
    if (s.empty() || s.back() != b.close) continue;
    const size_t open = s.rfind(b.open);
    // A bracket that opens at 0 holds the whole name, so it isn't cut here: "山田(主役)" becomes "山田",
    // while "[山田]" keeps its content and loses the brackets to the edge rule below.
    if (open != std::u32string::npos && open != 0) s = trim_end(std::u32string_view(s).substr(0, open));
  }
  for (std::u32string_view h : kHonorifics) {
    if (!ends_with(s, h)) continue;
    const std::u32string_view before = std::u32string_view(s).substr(0, s.size() - h.size());
    // An honorific with nothing before it stays, so "先生" alone isn't emptied.
    if (!text::trim_white_space(before).empty()) s = std::u32string(text::trim_white_space(before));
  }
  size_t b = 0, e = s.size();
  while (b < e && is_edge(s[b])) ++b;
  while (e > b && is_edge(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool has_letter(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return text::is_letter_for_names(c); });
}

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool rejected(const std::u32string& name) {
  const std::string utf8 = text::to_utf8(name);
  const std::string lower = text::to_lower_full(utf8);
  const std::u32string lower32 = text::decode_utf8(lower);
  if (std::find(kStopWords.begin(), kStopWords.end(), lower) != kStopWords.end()) return true;
  if (lower.find("http") != std::string::npos) return true;
  if (lower.find('@') != std::string::npos) return true;
  // The account-name test also asks for a name written wholly in lower case: "user_01" is
  // rejected, "User_01" passes this rule.
  if (text::is_ascii(utf8) && utf8.find(' ') == std::string::npos &&
      (credit_pattern(CreditPattern::domain_name).is_match(lower) ||
       (utf8 == lower && credit_pattern(CreditPattern::machine_name).is_match(lower))))
    return true;
  if (ends_with(lower32, U"のみ")) return true;
  if (lower.find("同梱") != std::string::npos) return true;
  if (credit_pattern(CreditPattern::only_ver_word).is_match(lower)) return true;
  for (std::u32string_view w : kLabelWords) {
    if (!starts_with(lower32, w)) continue;
    if (lower32.size() == w.size()) return true;
    // A space or ASCII letter after the label word means that a longer name goes on: "voice担当" is
    // rejected, "Voice Lab" passes this rule.
    const char32_t next = lower32[w.size()];
    if (next != U' ' && !is_ascii_letter(next)) return true;
  }
  if (!has_letter(name)) return true;
  // White space is already collapsed, so spaces plus one is the number of words; three are still
  // allowed.
  if (std::count(name.begin(), name.end(), U' ') + 1 > 3) return true;
  // Half digits is already too many: "山田12" gives 4 >= 4 and is rejected, "山田花12" gives 4 >= 5 and
  // stays.
  if (2 * count_ascii_digits(utf8) >= name.size()) return true;
  for (std::string_view f : kFileFragments)
    if (lower.find(f) != std::string::npos) return true;
  // Catches codes with too few digits for the rule above, such as "RJ1"; "RJ" alone is rejected
  // too, because all_of holds for an empty range.
  if (lower.starts_with("rj") &&
      std::all_of(lower.begin() + 2, lower.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  return false;
}

}  // namespace

std::optional<std::string> clean_candidate_name(std::string_view input) {
  std::u32string s(text::trim_white_space(text::decode_utf8(text::to_nfkc(input))));
  // One pass can uncover work for the next: "田中さん他" first loses "他", then "さん". The loop ends
  // because a pass only ever shortens the text.
  for (;;) {
    std::u32string next = clean_pass(s);
    if (next == s) break;
    s = std::move(next);
  }
  s = text::collapse_white_space(s);
  if (s.empty() || s.size() > 24) return std::nullopt;
  if (rejected(s)) return std::nullopt;
  return text::to_utf8(s);
}

std::vector<std::string> split_credit_names(std::string_view input, size_t limit) {
  std::vector<std::string> names;
  if (limit == 0) return names;
  std::u32string v = text::decode_utf8(input);
  auto trim_start = [&v] {
    size_t b = 0;
    while (b < v.size() && text::is_white_space(v[b])) ++b;
    v.erase(0, b);
  };
  // Leading short notes in parentheses, as in "(メイン) 田中".
  trim_start();
  // Without this step the closer rule below would cut "(メイン) 田中" back to its opening parenthesis
  // at 0 and leave nothing. A note over 16 characters is not skipped.
  while (!v.empty() && v[0] == U'(') {
    const size_t close = v.find(U')', 1);
    if (close == std::u32string::npos || close - 1 > 16) break;
    v.erase(0, close + 1);
    trim_start();
  }
  const size_t closer = v.find_first_of(kValueClosers);
  if (closer != std::u32string::npos) {
    size_t end = closer;
    if (v[closer] == U')' || v[closer] == U'）') {
      const size_t open = v.find_last_of(U"(（", closer);
      // A closing parenthesis takes its note with it: "田中(主役)" ends before "(", while an unopened
      // "田中)" ends at the closer.
      if (open != std::u32string::npos) end = open;
    }
    v.resize(end);
  }
  std::string value = text::to_utf8(v);
  // The pattern reports byte offsets, so the value has to be UTF-8 again here; "A イラスト:B" is cut
  // to "A ".
  if (auto label = credit_pattern(CreditPattern::any_role_label).find(value))
    value.resize(label->begin);
  if (size_t two = value.find("  "); two != std::string::npos)
    value.resize(two);
  else if (size_t wide = value.find("\u3000\u3000"); wide != std::string::npos)
    value.resize(wide);

  std::u32string piece;
  auto take = [&](std::u32string_view part) {
    std::u32string_view rest = part;
    for (;;) {
      const size_t at = rest.find(U" and ");
      // Tested before each piece is cleaned, so the list never exceeds the limit; rejected pieces
      // don't use any of it up.
      if (names.size() >= limit) return;
      if (auto name = clean_candidate_name(text::to_utf8(rest.substr(0, at))))
        names.push_back(std::move(*name));
      if (at == std::u32string_view::npos) return;
      rest.remove_prefix(at + 5);
    }
  };
  for (char32_t c : text::decode_utf8(value)) {
    // "・" is no separator here, so a name that contains one stays whole.
    if (kNameSeparators.find(c) != std::u32string_view::npos) {
      take(piece);
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  // The last name has no separator after it and would be lost without this call.
  take(piece);
  return names;
}

void append_candidates(std::vector<EvidenceCandidate>& result,
                       std::vector<EvidenceCandidate>& batch, bool drop) {
  if (!drop)
    result.insert(result.end(), std::make_move_iterator(batch.begin()),
                  std::make_move_iterator(batch.end()));
  // Clearing on both paths lets the caller fill the same batch again; after the move its elements
  // hold unspecified values.
  batch.clear();
}

size_t count_ascii_digits(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(),
                                           [](char c) { return c >= '0' && c <= '9'; }));
}

}  // namespace corvale::organize
