// Path blobs as the browsing queries read them: the catalogue stores a path
// as the bytes of its UTF-16LE code units, two bytes each, with '/' as the
// separator. Linux file names are bytes; a byte that is not part of valid
// UTF-8 is stored as the lone surrogate U+DC80 + (byte - 0x80) and comes
// back as that byte, so every name round-trips.
//
//   auto native = decode_path_blob(row.relative_path);   // "Work/Disc 1/cover.jpg"
//   if (!native.ok()) ... native.error().message == "invalid UTF-16 path BLOB"
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvale::commands {

// The message of a blob that is not whole UTF-16 code units (an odd byte
// count), and the prefix of its display text as a scan configuration error.
inline constexpr std::string_view kInvalidPathBlobMessage = "invalid UTF-16 path BLOB";
inline constexpr std::string_view kScanConfigurationPrefix = "invalid scan configuration: ";

// The native path (bytes) of a path blob. An odd byte count fails with
// kInvalidPathBlobMessage. A lone surrogate outside U+DC80..U+DCFF, which
// the encoder never writes, becomes U+FFFD.
Result<std::string, Error> decode_path_blob(std::span<const uint8_t> blob);

// The path blob of a native path (bytes); the empty path gives the empty blob.
std::vector<uint8_t> encode_path_blob(std::string_view native);

}  // namespace corvale::commands
