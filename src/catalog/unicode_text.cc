/*
 * Reads UTF-8 text either one code point at a time or as a whole through ICU. Trimming and the
 * alphabetic count share one decoder that gives -1 for ill-formed bytes, so such bytes count as
 * neither white space nor letters. Normalising and lower-casing pass the text through utf8_lossy
 * before ICU sees it. No function keeps state between calls.
 */
#include "catalog/unicode_text.h"

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "base/utf8.h"

namespace corvale::catalog {
namespace {

// Decodes the code point at i and advances i; ill-formed input gives -1.
UChar32 next_code_point(std::string_view s, size_t& i) {
  UChar32 c;
  int32_t pos = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  i = static_cast<size_t>(pos);
  return c;
}

}  // namespace

bool is_ascii(std::string_view text) {
  for (char ch : text)
    if (static_cast<uint8_t>(ch) >= 0x80) return false;
  return true;
}

std::string to_nfkc(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  std::string valid = utf8_lossy(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  // Without a normaliser the caller still gets the repaired text, only not normalised.
  if (U_FAILURE(status) || nfkc == nullptr) return valid;
  // Most names are already in NFKC: check on the UTF-8 bytes first.
  if (nfkc->isNormalizedUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())),
                             status) &&
      U_SUCCESS(status))
    return valid;
  // The check above may have left a failure code, and ICU functions do nothing when handed a
  // failed status.
  status = U_ZERO_ERROR;
  std::string out;
  out.reserve(valid.size());
  icu::StringByteSink<std::string> sink(&out);
  nfkc->normalizeUTF8(0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                      nullptr, status);
  if (U_FAILURE(status)) return valid;
  return out;
}

// Counts the bytes that are not continuation bytes (10xxxxxx): "aあ" is 61 E3 81 82 and gives 2.
size_t count_scalars(std::string_view utf8) {
  size_t n = 0;
  for (char ch : utf8)
    if ((static_cast<uint8_t>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t i = begin;
    UChar32 c = next_code_point(s, i);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    begin = i;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    size_t i = start;
    UChar32 c = next_code_point(s, i);
    // The decoded character must end exactly at end. In E3 80 80 80 the step back reaches E3,
    // which decodes as U+3000 but ends one byte early, so the stray last byte stops the trim.
    if (c < 0 || i != end || !is_white_space(static_cast<char32_t>(c))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

size_t count_alphabetic(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    UChar32 c = next_code_point(s, i);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) ++n;
  }
  return n;
}

std::string to_lower_full(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8_lossy(utf8));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace corvale::catalog
