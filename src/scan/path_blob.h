// Path blobs: the stored and transmitted form of every file-system path.
//
// A path blob is the path's UTF-16 code units, two bytes each, low byte
// first, with no terminator, byte-order mark or length prefix. Linux file
// names are bytes: well-formed UTF-8 becomes its UTF-16 units, and every byte
// that is not part of well-formed UTF-8 becomes one lone surrogate
// U+DC80..U+DCFF (0x80..0xFF), so every native path round-trips byte for byte:
//
//   decode_path_blob(encode_path_blob(p)) == p          for every byte string p
//
// Nothing is normalised: case, repeated or trailing separators stay as given,
// and two blobs name the same stored path only when their bytes are equal.
//
// The separator inside blobs is '/' (bytes 2F 00). A backslash is an ordinary
// character of a Linux name and never splits a path. Every query that selects
// "everything under a folder" compares a blob prefix with the folder's blob
// followed by kPathSeparatorBlob; use the constants below, never a literal.
//
// All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "scan/scan_error.h"

namespace corvale::scan {

// The one separator of stored relative paths and of native paths.
inline constexpr char kPathSeparator = '/';
// The separator's two blob bytes.
inline constexpr std::string_view kPathSeparatorBlob{"\x2F\x00", 2};
// The separator's blob as a SQL BLOB literal, for fixed query texts.
inline constexpr std::string_view kPathSeparatorSqlLiteral = "X'2F00'";

// The blob of a native path (bytes). Cannot fail.
std::string encode_path_blob(std::string_view native_path);

// The native path of a blob. An odd byte length fails with
// InvalidConfig{"invalid UTF-16 path BLOB"}. Any even-length blob decodes:
// units from the escape range U+DC80..U+DCFF become the byte they stand for;
// any other unpaired surrogate is written in its three-byte generalised
// UTF-8 form (so the result names no file that encoding could have produced).
Result<std::string, ScanError> decode_path_blob(std::string_view blob);

// The blob of `folder_blob` followed by the separator: the prefix that every
// path inside the folder starts with.
std::string folder_prefix_blob(std::string_view folder_blob);

// The UTF-16 code units of a native path, as the blob holds them.
std::u16string path_to_utf16(std::string_view native_path);
// The native path of UTF-16 code units (the decoding rule above).
std::string utf16_to_path(std::u16string_view units);

}  // namespace corvale::scan
