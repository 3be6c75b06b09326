#include "catalog/natural_order.h"

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <limits>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "catalog/path_parts.h"
#include "text/unicode.h"

namespace corvale::catalog {

namespace {

// Lower-cases one code point with the full mapping (it may give several)
// and appends the result as UTF-8.
void append_lower(std::string& out, UChar32 c) {
  UChar src[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, c);
  UChar dest[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = u_strToLower(dest, 8, src, n, "", &status);
  if (U_FAILURE(status) || len > 8) {
    len = n;
    for (int32_t i = 0; i < n; ++i) dest[i] = src[i];
  }
  for (int32_t i = 0; i < len;) {
    UChar32 d = 0;
    U16_NEXT(dest, i, len, d);
    char buf[U8_MAX_LENGTH];
    int32_t k = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), k, d);
    out.append(buf, static_cast<size_t>(k));
  }
}

std::string lower_per_char(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  if (text::is_ascii(name)) {
    out = ascii_lower(name);
    return out;
  }
  const std::string text = utf8_lossy(name);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xFFFD;
    append_lower(out, c);
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Run {
  std::string_view text;
  bool digits = false;
};

std::vector<Run> runs_of(std::string_view s) {
  std::vector<Run> runs;
  size_t i = 0;
  while (i < s.size()) {
    const bool digits = is_digit(s[i]);
    size_t j = i + 1;
    while (j < s.size() && is_digit(s[j]) == digits) ++j;
    runs.push_back(Run{s.substr(i, j - i), digits});
    i = j;
  }
  return runs;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int compare_bytes(std::string_view a, std::string_view b) { return sign(a.compare(b)); }

int compare_digit_runs(std::string_view a, std::string_view b) {
  const size_t za =
      a.find_first_not_of('0') == std::string_view::npos ? a.size() : a.find_first_not_of('0');
  const size_t zb =
      b.find_first_not_of('0') == std::string_view::npos ? b.size() : b.find_first_not_of('0');
  const std::string_view ra = a.substr(za);
  const std::string_view rb = b.substr(zb);
  if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
  if (int c = compare_bytes(ra, rb); c != 0) return c;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

int natural_name_cmp(std::string_view a, std::string_view b) {
  const std::string la = lower_per_char(a);
  const std::string lb = lower_per_char(b);
  const std::vector<Run> ra = runs_of(la);
  const std::vector<Run> rb = runs_of(lb);
  const size_t n = std::min(ra.size(), rb.size());
  for (size_t i = 0; i < n; ++i) {
    const int c = (ra[i].digits && rb[i].digits) ? compare_digit_runs(ra[i].text, rb[i].text)
                                                 : compare_bytes(ra[i].text, rb[i].text);
    if (c != 0) return c;
  }
  if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
  return 0;
}

const re2::RE2& track_number_pattern() {
  static const re2::RE2* pattern =
      new re2::RE2("(?i)^(?:track[ _-]*|トラック[ _-]*)?([0-9]{1,4})(?:[^0-9]|$)");
  return *pattern;
}

std::optional<int64_t> stem_track_number(std::string_view path) {
  const std::string_view name = path_file_name(path);
  if (name.empty()) return std::nullopt;
  std::string_view stem = name;
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) stem = name.substr(0, dot);
  const std::string text = utf8_lossy(stem);
  std::string digits;
  if (!re2::RE2::PartialMatch(text, track_number_pattern(), &digits)) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  if (value <= 0) return std::nullopt;
  return value;
}

int64_t track_sort_key(std::string_view name) {
  return stem_track_number(name).value_or(std::numeric_limits<int64_t>::max());
}

}  // namespace corvale::catalog
