// Stored paths: the catalogue keeps file and folder paths as path blobs, the
// UTF-16LE code units of the path, two bytes each, with '/' between
// components. Linux file names are bytes: a byte that is not part of
// well-formed UTF-8 is stored as the lone surrogate U+DC80-U+DCFF and turns
// back into the same byte, so every name round-trips.
//
// These two functions are the one place where work linking converts blobs:
// byte-vector forms of the scanner's own conversion (scan/path_blob.h), with
// a blob error as the catalogue's storage error.
//
//   std::string path = TRY(decode_stored_path(blob));   // odd length: error
//   std::vector<uint8_t> blob = encode_stored_path("Work/01.mp3");
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

// The scanner's text for a blob of odd length, after "invalid scan
// configuration: ".
inline constexpr std::string_view kInvalidPathBlob = "invalid UTF-16 path BLOB";

// The native path (bytes) of a stored blob. A blob that does not decode
// fails with UndecodableValue "invalid scan configuration: invalid UTF-16
// path BLOB", whose display text is "invalid storage configuration: "
// followed by that.
Result<std::string, storage::StorageError> decode_stored_path(std::span<const uint8_t> blob);

// The blob of a native path; the empty path gives the empty blob.
std::vector<uint8_t> encode_stored_path(std::string_view native_path);

}  // namespace corvale::catalog
