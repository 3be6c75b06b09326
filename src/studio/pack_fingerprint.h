// The fingerprint of a pack track: BLAKE3 of the first MiB of its file, as
// 64 lower-case hexadecimal digits. The pack writer puts it into every
// TrackPrint and the pack import compares it with its candidate files' own,
// so both take it from here.
//
//   auto hex = head_blake3_hex("/music/a.flac");   // or the I/O error
//   std::string partial = read_head_print(path).hex;  // never fails
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::studio {

inline constexpr size_t kHeadPrintBytes = 1'048'576;

// The digest of the bytes read before reading ended, and the errno of what
// ended it early (0 when the head was read whole or the file ended): a file
// that cannot be opened gives the digest of empty input.
struct HeadPrint {
  std::string hex;
  int error = 0;
};
HeadPrint read_head_print(std::string_view path);

// BLAKE3 of the file's first kHeadPrintBytes bytes (of the whole file when
// it is shorter), or the I/O error of opening or reading it.
Result<std::string, storage::StorageError> head_blake3_hex(std::string_view path);

}  // namespace corvale::studio
