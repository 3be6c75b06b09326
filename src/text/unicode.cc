#include "text/unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/utf8.h"

namespace corvale::text {
namespace {

icu::UnicodeString to_icu(std::u32string_view chars) {
  return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(chars.data()),
                                       static_cast<int32_t>(chars.size()));
}

std::u32string from_icu(const icu::UnicodeString& s) {
  std::u32string out;
  out.reserve(static_cast<size_t>(s.length()));
  for (int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

bool all_ascii(std::u32string_view chars) {
  for (char32_t c : chars)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::u32string decode_utf8(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    const size_t n = utf8_sequence(utf8, i, &cp);
    if (n != 0) {
      out.push_back(cp);
      i += n;
      continue;
    }
    // An ill-formed stretch: utf8_lossy knows the maximal subparts.
    size_t end = i + 1;
    while (end < utf8.size() && utf8_sequence(utf8, end) == 0) ++end;
    for (char32_t c : decode_utf8(utf8_lossy(utf8.substr(i, end - i)))) out.push_back(c);
    i = end;
  }
  return out;
}

std::string to_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

size_t count_scalars(std::string_view utf8) { return decode_utf8(utf8).size(); }

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  const int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::u32string nfkc(std::u32string_view chars) {
  if (all_ascii(chars)) return std::u32string(chars);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || norm == nullptr) return std::u32string(chars);
  const icu::UnicodeString out = norm->normalize(to_icu(chars), status);
  if (U_FAILURE(status)) return std::u32string(chars);
  return from_icu(out);
}

std::u32string lower_full(std::u32string_view chars) {
  if (all_ascii(chars)) {
    std::u32string out(chars);
    for (char32_t& c : out)
      if (c >= U'A' && c <= U'Z') c += 0x20;
    return out;
  }
  icu::UnicodeString s = to_icu(chars);
  s.toLower(icu::Locale::getRoot());
  return from_icu(s);
}

std::u32string_view trim_white_space(std::u32string_view chars) {
  size_t b = 0, e = chars.size();
  while (b < e && is_white_space(chars[b])) ++b;
  while (e > b && is_white_space(chars[e - 1])) --e;
  return chars.substr(b, e - b);
}

std::string_view trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    char32_t c = 0;
    const size_t n = utf8_sequence(s, begin, &c);
    if (n == 0 || !is_white_space(c)) break;
    begin += n;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c = 0;
    const size_t n = utf8_sequence(s, start, &c);
    if (n == 0 || start + n != end || !is_white_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::u32string collapse_white_space(std::u32string_view chars) {
  std::u32string out;
  out.reserve(chars.size());
  bool pending_space = false;
  for (char32_t c : chars) {
    if (is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace corvale::text
