// Base64 in the standard alphabet (RFC 4648 section 4: "A-Z a-z 0-9 + /"),
// always padded with "=" to a multiple of four characters, no line breaks.
//
//   base64_encode("ab")            == "YWI="
//   base64_decode("YWI=")          == "ab"
//   base64_decode("YWI")           == nullopt   (unpadded)
//
// The decoder is strict: every character must be of the alphabet, the
// length a multiple of four, "=" only as the last one or two characters,
// and the bits that padding leaves over must be zero, so each byte string
// has exactly one accepted text. Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvale {

std::string base64_encode(std::string_view bytes);

// The bytes of a strict Base64 text, or nullopt when it is not one. The
// empty text decodes to no bytes.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace corvale
