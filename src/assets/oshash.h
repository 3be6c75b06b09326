// oshash: a 64-bit fingerprint of a file's exact bytes from its size and at
// most 128 KiB of it.
//
//   uint64_t digest = TRY(oshash_file("/lib/a.mp4"));
//
// sum = the size S; plus the first min(S, 65,536) bytes read as consecutive
// 8-byte little-endian words (a last piece under 8 bytes padded with zero
// bytes at its high end); plus, for S up to 65,536, the same words again,
// else the words of the 65,536 bytes at offset S - 65,536. All sums wrap
// modulo 2^64; an empty file gives 0. Fails with the system's text of the
// first failing open, size, seek or read; a file that has become shorter
// than its size fails the exact read with "failed to fill whole buffer".
#pragma once  // Map: docs/architecture.md#assets

#include <cstdint>
#include <string>

#include "base/result.h"

namespace corvale::assets {

inline constexpr uint64_t kOshashChunk = 65'536;
inline constexpr const char* kShortReadText = "failed to fill whole buffer";

Result<uint64_t, std::string> oshash_file(const std::string& path);

// The same over an open descriptor whose size was read as `size` (the reads
// are positioned by seeking `fd`).
Result<uint64_t, std::string> oshash_descriptor(int fd, uint64_t size);

// A fingerprint's stored digest: its 8 bytes, most significant first.
std::string fingerprint_digest(uint64_t value);

}  // namespace corvale::assets
