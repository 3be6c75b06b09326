/*
 * Counts, classifies, trims, splits, normalises and changes the case of Unicode text, held as
 * UTF-8 or as UTF-32. decode_utf8 and to_utf8 lead between the two forms, while to_icu and
 * from_icu lead between UTF-32 and ICU's UTF-16 strings. Ill-formed UTF-8 is replaced through
 * utf8_lossy where text is decoded or mapped, but it stops trimming and is passed over by
 * count_alphabetic. Shortcuts for ASCII or simple text must give the same answer as the ICU path
 * they avoid. The functions keep no state between calls.
 */
#include "text/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <utility>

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
    // A character outside the BMP takes two UTF-16 units: U+1F600 moves `i` by 2 but adds one
    // element to `out`.
    i += U16_LENGTH(c);
  }
  return out;
}

// Decodes the code point at i and advances i; ill-formed input gives -1.
UChar32 next_code_point(std::string_view s, size_t& i) {
  UChar32 c;
  int32_t pos = static_cast<int32_t>(i);
  // `pos` moves past at least one byte even on ill-formed input, so a loop over this function
  // ends.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  i = static_cast<size_t>(pos);
  return c;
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
    // The recursion needs utf8_lossy to return well-formed text: each character then takes the
    // branch above, and it goes no deeper.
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

bool is_ascii(std::string_view text) {
  for (char ch : text)
    if (static_cast<uint8_t>(ch) >= 0x80) return false;
  return true;
}

size_t count_scalars(std::string_view utf8) {
  // Well-formed text (names, titles, queries) has one lead byte a code point.
  if (is_well_formed_utf8(utf8)) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are left out. "aé" is 61 C3 A9: 61 and C3
    // count, A9 masks to 0x80 and does not, giving 2.
    for (char ch : utf8)
      if ((static_cast<uint8_t>(ch) & 0xC0) != 0x80) ++n;
    return n;
  }
  // Replacement characters are counted too, so the count equals the length of decode_utf8's
  // result, and a limit checked here agrees with a cut made on the decoded text.
  return decode_utf8(utf8).size();
}

size_t count_alphabetic(std::string_view utf8) {
  size_t n = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    const UChar32 c = next_code_point(utf8, i);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) ++n;
  }
  return n;
}

// Tests the Unicode White_Space property, which holds for U+00A0 and U+3000 but not for the zero
// width space U+200B.
bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  // Covers more than decimal digits: the Roman numeral U+2167 is a letter number and the fraction
  // U+00BD an other number.
  const int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

namespace {

// Well-formed UTF-8 `valid` normalised by `norm`; `valid` itself when the
// normaliser fails.
std::string normalize_valid_utf8(const icu::Normalizer2& norm, std::string valid) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out;
  out.reserve(valid.size());
  icu::StringByteSink<std::string> sink(&out);
  norm.normalizeUTF8(0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                     nullptr, status);
  // `out` may hold part of the text after a failure, so the untouched input is returned instead.
  if (U_FAILURE(status)) return valid;
  return out;
}

}  // namespace

std::u32string nfkc(std::u32string_view chars) {
  // NFKC leaves ASCII as it is, so the trip through UTF-16 is spared.
  if (all_ascii(chars)) return std::u32string(chars);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || norm == nullptr) return std::u32string(chars);
  const icu::UnicodeString out = norm->normalize(to_icu(chars), status);
  if (U_FAILURE(status)) return std::u32string(chars);
  return from_icu(out);
}

std::string to_nfkc(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  // Repaired before the normaliser is fetched, so that the fallback returns below also give the
  // repaired text.
  std::string valid = utf8_lossy(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || norm == nullptr) return valid;
  // Most names are already in NFKC: check on the UTF-8 bytes first.
  if (norm->isNormalizedUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())),
                             status) &&
      U_SUCCESS(status))
    return valid;
  return normalize_valid_utf8(*norm, std::move(valid));
}

std::string to_nfc(std::string_view utf8) {
  std::string valid = utf8_lossy(utf8);
  if (is_ascii(valid)) return valid;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || norm == nullptr) return valid;
  return normalize_valid_utf8(*norm, std::move(valid));
}

std::string to_upper_full(std::string_view utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8_lossy(utf8));
  // The root locale keeps the result independent of the user's language; under Turkish rules "i"
  // would not become "I". The full mapping can lengthen the text: "ß" becomes "SS".
  s.toUpper(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

// In the root locale the full lower-case mapping of a character differs
// from its simple one (u_tolower) only for U+0130, which becomes two
// characters, and for the capital sigma, whose lower case depends on what
// follows it. A text without them is mapped a character at a time; the
// walk stops at either of them or at invalid UTF-8, which ICU's string
// mapping then takes, whole. `out` null: only whether anything changes.
namespace {

// After NeedsIcu, `out` may hold the part mapped before the walk stopped, so the caller must
// discard it.
enum class SimpleLower { Unchanged, Changed, NeedsIcu };

SimpleLower lower_simple(std::string_view utf8, std::string* out) {
  // U8_NEXT works here with int32_t offsets, so a longer text cannot be walked.
  if (utf8.size() > static_cast<size_t>(INT32_MAX)) return SimpleLower::NeedsIcu;
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const int32_t n = static_cast<int32_t>(utf8.size());
  bool changed = false;
  int32_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      char c = static_cast<char>(p[i++]);
      if (c >= 'A' && c <= 'Z') {
        // With no output wanted, the first change settles the answer and the rest of the text is
        // not read.
        if (!out) return SimpleLower::Changed;
        c = static_cast<char>(c + 0x20);
        changed = true;
      }
      if (out) out->push_back(c);
      continue;
    }
    const int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    if (c < 0 || c == 0x0130 || c == 0x03A3) return SimpleLower::NeedsIcu;
    const UChar32 lower = u_tolower(c);
    if (lower == c) {
      // An unchanged character is copied as its original bytes, from `begin` up to where U8_NEXT
      // left `i`.
      if (out) out->append(utf8.substr(static_cast<size_t>(begin), static_cast<size_t>(i - begin)));
      continue;
    }
    if (!out) return SimpleLower::Changed;
    changed = true;
    char buf[U8_MAX_LENGTH];
    int32_t len = 0;
    // This macro does not check the buffer's bounds; U8_MAX_LENGTH bytes are enough for one code
    // point.
    U8_APPEND_UNSAFE(buf, len, lower);
    out->append(buf, static_cast<size_t>(len));
  }
  return changed ? SimpleLower::Changed : SimpleLower::Unchanged;
}

}  // namespace

bool lower_full_unchanged(std::string_view utf8) {
  // NeedsIcu also answers false: U+0130 and the capital sigma both change in lower case, and
  // ill-formed bytes would be replaced.
  return lower_simple(utf8, nullptr) == SimpleLower::Unchanged;
}

std::string to_lower_full(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  if (lower_simple(utf8, &out) != SimpleLower::NeedsIcu) return out;
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8_lossy(utf8));
  s.toLower(icu::Locale::getRoot());
  // toUTF8String appends, so the partly mapped text has to go first. For "AΣ" the walk leaves "a"
  // behind, and without this line the result would be "aaς".
  out.clear();
  s.toUTF8String(out);
  return out;
}

std::u32string lower_full(std::u32string_view chars) {
  if (all_ascii(chars)) {
    std::u32string out(chars);
    for (char32_t& c : out)
      if (c >= U'A' && c <= U'Z') c += 0x20;
    return out;
  }
  // The result can be longer than the input: U+0130 becomes "i" followed by U+0307.
  icu::UnicodeString s = to_icu(chars);
  s.toLower(icu::Locale::getRoot());
  return from_icu(s);
}

std::u32string_view trim_white_space(std::u32string_view chars) {
  size_t b = 0, e = chars.size();
  while (b < e && is_white_space(chars[b])) ++b;
  while (e > b && is_white_space(chars[e - 1])) --e;
  // For text that is all white space the first loop brings `b` up to `e`, and the view is empty.
  return chars.substr(b, e - b);
}

// Works on the bytes without decoding the whole text, and returns a view into `s`, valid only as
// long as the bytes behind it.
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
    // Steps back over continuation bytes to a lead byte, never past `begin`. With "a" and U+3000
    // (61 E3 80 80), `start` goes from 3 to 1, the sequence is 3 bytes long, and `end` becomes 1.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c = 0;
    const size_t n = utf8_sequence(s, start, &c);
    // The sequence must end exactly at `end`. After E3 80 80 80 the last byte is a stray: 0 + 3 is
    // not 4, so trimming stops there.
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
      // A space is only remembered here and written before the next visible character, so none
      // appears at either end: "  a  b " gives "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

std::vector<std::string> split_white_space(std::string_view utf8) {
  std::vector<std::string> words;
  std::u32string word;
  for (char32_t c : decode_utf8(utf8)) {
    if (is_white_space(c)) {
      // A run of white space finds `word` empty after its first character, so no empty words are
      // added.
      if (!word.empty()) words.push_back(to_utf8(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  // The last word has no white space after it to push it when the text ends in a visible
  // character.
  if (!word.empty()) words.push_back(to_utf8(word));
  return words;
}

}  // namespace corvale::text
