#include "translation/glossary/credit_names.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "text/unicode.h"

namespace corvale::translation {

namespace {

constexpr std::array<std::string_view, 7> kHonorifics{"様",     "さま", "さん", "氏",
                                                      "ちゃん", "くん", "君"};

constexpr std::array<std::string_view, 20> kStopWords{
    "他",     "未定",   "不明",     "なし",     "ほか",         "全員",         "一同",
    "担当",   "声優",   "出演",     "順不同",   "敬称略",       "その他",       "ボイス",
    "主人公", "あなた", "五十音順", "キャスト", "ナレーション", "キャラクター",
};

constexpr std::u32string_view kEdgeMarks = U"\"'(),.:[]、。「」『』【】（）：・";
constexpr std::u32string_view kRejectedChars = U"./:=@\\：";
constexpr std::u32string_view kAfterRoleMarker = U" \t)/:=]…\u3000」】・）／：＝";
constexpr std::u32string_view kNameBoundary = U" \t(),/:[\u3000、「【】・（）／：";

bool has(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

bool is_japanese(char32_t c) {
  return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30F6) || c == 0x30FC ||
         c == 0x3005 || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string trim_name_marks(std::string_view text) {
  std::u32string_view chars;
  const std::u32string decoded = text::decode_utf8(text::trim_white_space(text));
  chars = decoded;
  while (!chars.empty() && has(kEdgeMarks, chars.front())) chars.remove_prefix(1);
  while (!chars.empty() && has(kEdgeMarks, chars.back())) chars.remove_suffix(1);
  return text::to_utf8(text::trim_white_space(chars));
}

std::optional<std::string> clean_credit_name(std::string_view text) {
  std::string s = trim_name_marks(text);
  for (auto suffix : kHonorifics) {
    if (!ends_with(s, suffix)) continue;
    const std::string_view before = std::string_view(s).substr(0, s.size() - suffix.size());
    if (text::count_scalars(before) >= 2) s = trim_name_marks(before);
  }
  const std::u32string chars = text::decode_utf8(s);
  if (chars.size() < 2 || chars.size() > 16) return std::nullopt;
  if (std::any_of(chars.begin(), chars.end(), [](char32_t c) { return has(kRejectedChars, c); })) {
    return std::nullopt;
  }
  for (std::string_view banned : {"http", "のみ", "同梱"}) {
    if (s.find(banned) != std::string::npos) return std::nullopt;
  }
  if (ascii_lower(s).find("ver") != std::string::npos) return std::nullopt;
  if (std::find(kStopWords.begin(), kStopWords.end(), s) != kStopWords.end()) return std::nullopt;
  if (std::none_of(chars.begin(), chars.end(), is_japanese)) return std::nullopt;
  return s;
}

void push_clean_name(NameList& list, std::string_view text) {
  auto name = clean_credit_name(text);
  if (!name) return;
  if (std::find(list.begin(), list.end(), *name) == list.end()) list.push_back(std::move(*name));
}

NameList role_marker_names(std::string_view text) {
  const std::u32string chars = text::decode_utf8(text);
  NameList out;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] != U'役') continue;
    if (i + 1 < chars.size() && !has(kAfterRoleMarker, chars[i + 1])) continue;
    size_t start = i;
    while (start > 0 && !has(kNameBoundary, chars[start - 1])) --start;
    auto name =
        clean_credit_name(text::to_utf8(std::u32string_view(chars).substr(start, i - start)));
    if (!name || *name == "相手" || *name == "お相手") continue;
    if (std::find(out.begin(), out.end(), *name) == out.end()) out.push_back(std::move(*name));
  }
  return out;
}

}  // namespace corvale::translation
