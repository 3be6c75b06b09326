/*
 * Turns bytes of a named or unknown encoding into UTF-8. decode_text_bytes settles byte-order
 * marks, the NUL check and UTF-8 first, then passes what is left to decode_charset under one
 * legacy charset after another. decode_charset answers none on bad input instead of replacing it,
 * and that is what lets a wrong guess fall through to the next. Each call opens its own
 * converters, so calls share no state.
 */
#include "text/legacy_text.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/utf8.h"

namespace corvale::text {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

constexpr size_t kNulWindow = 4096;
constexpr size_t kNulLimit = 2;

}  // namespace

std::optional<std::string> decode_charset(const char* charset, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  Converter from(ucnv_open(charset, &status));
  if (U_FAILURE(status)) return std::nullopt;
  // ICU's default callback substitutes a character for bad bytes and carries on; the stop callback
  // turns them into a failure status. A failure here stays in `status`, so the next ucnv_open does
  // nothing and the check after it catches both.
  ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  Converter to(ucnv_open("UTF-8", &status));
  if (U_FAILURE(status)) return std::nullopt;

  // Converted in pieces through a pivot so that a large file is not held
  // in UTF-16 as well.
  std::string out;
  // Two-byte characters often become three bytes: 100 bytes holding 50 kana need 150.
  out.reserve(bytes.size() + bytes.size() / 2);
  std::array<UChar, 1024> pivot{};
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  std::array<char, 65536> buffer{};
  const char* source = bytes.data();
  const char* const source_end = bytes.data() + bytes.size();
  // Only the first call may reset: later rounds go on from the converter state and the characters
  // still waiting in the pivot.
  bool reset = true;
  for (;;) {
    char* target = buffer.data();
    status = U_ZERO_ERROR;
    ucnv_convertEx(to.get(), from.get(), &target, buffer.data() + buffer.size(), &source,
                   source_end, pivot.data(), &pivot_source, &pivot_target,
                   pivot.data() + pivot.size(), reset, /*flush=*/true, &status);
    reset = false;
    out.append(buffer.data(), static_cast<size_t>(target - buffer.data()));
    // A full buffer is no error: its bytes are already appended, and `source` and the pivot
    // pointers mark where the next round resumes.
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return std::nullopt;
    return out;
  }
}

std::optional<std::string> decode_text_bytes(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    std::string_view rest = bytes.substr(3);
    if (!is_well_formed_utf8(rest)) return std::nullopt;
    return std::string(rest);
  }
  if (bytes.starts_with("\xFF\xFE")) return decode_charset("UTF-16LE", bytes.substr(2));
  if (bytes.starts_with("\xFE\xFF")) return decode_charset("UTF-16BE", bytes.substr(2));
  std::string_view head = bytes.substr(0, std::min(bytes.size(), kNulWindow));
  if (static_cast<size_t>(std::count(head.begin(), head.end(), '\0')) > kNulLimit)
    return std::nullopt;
  if (is_well_formed_utf8(bytes)) return std::string(bytes);
  // The order decides the result, since the same bytes can be valid in several of these charsets.
  for (const char* charset : {kShiftJis, kEucKr, kGbk})
    if (auto text = decode_charset(charset, bytes)) return text;
  return std::nullopt;
}

}  // namespace corvale::text
