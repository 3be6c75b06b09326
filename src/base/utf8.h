// UTF-8 in both directions, shared by every module that handles text: the
// encoding of single code points (the JSON reader, path blobs, ignore
// patterns), well-formedness checks, and the one lossy decoder that turns
// arbitrary bytes (file names, program output, archive entries) into text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvale {

// Appends the UTF-8 form of `cp` to `out`. `cp` is a code point
// value up to U+10FFFF; a lone surrogate is written in the generalized
// three-byte form, which path blobs use to carry bytes that are not UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Length of the well-formed UTF-8 sequence that starts at `s[i]`, or 0 when
// the bytes there do not form one (Unicode Table 3-7: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF, no cut-off sequence). When it
// is not 0 and `cp` is not null, `*cp` receives the code point. `i` is below
// `s.size()`.
size_t utf8_sequence(std::string_view s, size_t i, char32_t* cp = nullptr);

// True when every byte of `s` is part of a well-formed UTF-8 sequence.
bool is_well_formed_utf8(std::string_view s);

// The bytes as UTF-8 text: well-formed sequences are kept, and each maximal
// subpart of an ill-formed sequence becomes one U+FFFD (the Unicode
// standard's recommended practice). A maximal subpart is the longest run of
// bytes that starts a well-formed sequence without completing it, or else a
// single byte: "E3 81" gives one U+FFFD, "ED A0 80" (an encoded surrogate)
// gives three. Well-formed input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

}  // namespace corvale
