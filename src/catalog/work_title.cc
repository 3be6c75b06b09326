#include "catalog/work_title.h"

#include <re2/re2.h>

#include <array>
#include <vector>

#include "base/utf8.h"
#include "catalog/cv_label.h"
#include "text/unicode.h"

namespace corvale::catalog {
namespace {

// Unicode White_Space as an RE2 class body (RE2's own \s is ASCII only).
#define CORVALE_WS     \
  "\\t\\n\\x0B\\f\\r " \
  "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
#define CORVALE_S "[" CORVALE_WS "]"

const re2::RE2& compile(const char* pattern) {
  // Leaked on purpose: shared read-only by every thread until exit.
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  auto* re = new re2::RE2(pattern, options);
  return *re;
}

constexpr char32_t kTrimChars[] = {
    U',',   U'.',   U'\t',  U' ',   U'-',   U'/',   U':',   U';',   U'_',   U'~',
    0x2013, 0x2014, 0x3000, 0x3001, 0x30FB, 0xFF0C, 0xFF1A, 0xFF3F, 0xFF5E,
};

bool is_trim_char(char32_t c) {
  for (char32_t t : kTrimChars)
    if (t == c) return true;
  return false;
}

// Decodes valid UTF-8 into code points with their byte offsets.
struct CodePoint {
  char32_t c;
  size_t begin;
  size_t end;
};
std::vector<CodePoint> decode(std::string_view s) {
  std::vector<CodePoint> out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + len > s.size()) len = s.size() - i;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back({c, i, i + len});
    i += len;
  }
  return out;
}

// Splits at white space, drops empty pieces, joins with single spaces.
std::string collapse_white_space(std::string_view s) {
  std::string out;
  bool pending_space = false;
  for (const CodePoint& cp : decode(s)) {
    if (text::is_white_space(cp.c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(s.substr(cp.begin, cp.end - cp.begin));
  }
  return out;
}

std::string_view trim_title_chars(std::string_view s) {
  std::vector<CodePoint> cps = decode(s);
  size_t first = 0;
  while (first < cps.size() && is_trim_char(cps[first].c)) ++first;
  size_t last = cps.size();
  while (last > first && is_trim_char(cps[last - 1].c)) --last;
  if (first == last) return {};
  return s.substr(cps[first].begin, cps[last - 1].end - cps[first].begin);
}

}  // namespace

const re2::RE2& bracketed_code_pattern() {
  static const re2::RE2& re =
      compile("[\\[\\(（【『「]?" CORVALE_S "*[RＲVＶBＢ][JＪ][0-9０-９]{6,10}" CORVALE_S
              "*[\\]\\)）】』」]?");
  return re;
}

const re2::RE2& empty_brackets_pattern() {
  static const re2::RE2& re = compile("[\\[\\(（【『「［]" CORVALE_S "*[\\]\\)）】』」］]");
  return re;
}

const re2::RE2& leading_group_pattern() {
  static const re2::RE2& re =
      compile("^" CORVALE_S "*[\\[［]" CORVALE_S "*([^\\]］]{1,40}?)" CORVALE_S "*[\\]］]");
  return re;
}

const re2::RE2& credit_prefix_pattern() {
  static const re2::RE2& re = compile(
      "(?i)^" CORVALE_S "*(?:(?:cv|声優|出演|サークル|circle)" CORVALE_S "*[:：]|cv" CORVALE_S ")");
  return re;
}

CleanedTitle clean_work_title(std::string_view name) {
  CleanedTitle result;
  // Names come from the file system: read them lossily as UTF-8.
  std::string text = utf8_lossy(name);

  re2::RE2::GlobalReplace(&text, bracketed_code_pattern(), " ");

  // The leading group pattern is anchored: Consume leaves what follows its
  // closing bracket.
  re2::StringPiece rest(text);
  re2::StringPiece group;
  if (re2::RE2::Consume(&rest, leading_group_pattern(), &group)) {
    std::string_view trimmed = text::trim_white_space(std::string_view(group.data(), group.size()));
    // A voice-actor label ("[CV:秋月葵]") names a person, never a circle.
    if (!trimmed.empty() && find_cv_labels(trimmed).empty()) {
      result.circle = std::string(trimmed);
      text = std::string(rest.data(), rest.size());
    }
  }

  re2::RE2::GlobalReplace(&text, empty_brackets_pattern(), " ");
  std::string collapsed = collapse_white_space(text);
  std::string_view title = trim_title_chars(collapsed);
  if (!title.empty() && text::count_scalars(title) <= kMaxTitleChars &&
      !(result.circle && *result.circle == title))
    result.title = std::string(title);
  return result;
}

}  // namespace corvale::catalog
