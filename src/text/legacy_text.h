// Text files of unknown encoding turned into UTF-8: the byte-order marks,
// UTF-8, and the East Asian legacy encodings a Japanese or Korean library
// holds (Shift_JIS as Windows code page 932, EUC-KR as code page 949, GBK
// as code page 936), through ICU's converters.
//
//   auto text = text::decode_text_bytes(readme_bytes);   // none: not text
//   auto sjis = text::decode_charset(text::kShiftJis, bytes);
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvale::text {

// ICU converter names of the legacy encodings.
inline constexpr const char* kShiftJis = "windows-31j";
inline constexpr const char* kEucKr = "windows-949-2000";
inline constexpr const char* kGbk = "windows-936-2000";

// `bytes` decoded from the ICU converter `charset` into UTF-8, the whole
// input at once; none at the first malformed or unmapped sequence (a cut-off
// one at the end included), or for an unknown converter.
std::optional<std::string> decode_charset(const char* charset, std::string_view bytes);

// The text of a whole text file, or none when it does not look like one:
//   1. empty bytes: none;
//   2. EF BB BF: the rest, when it is well-formed UTF-8;
//   3. FF FE / FE FF: the rest as UTF-16 little / big endian; an odd
//      trailing byte or an unpaired surrogate gives none;
//   4. more than 2 NUL bytes among the first 4096: none;
//   5. well-formed UTF-8 as it is;
//   6. the first of Shift_JIS, EUC-KR and GBK that decodes cleanly; none
//      when none does.
// The byte-order mark is not part of the text.
std::optional<std::string> decode_text_bytes(std::string_view bytes);

}  // namespace corvale::text
