// join_parts_hashed: writes the concatenation of a pack file's parts (or of
// its one whole copy) into a destination file while computing its SHA-256.
//
//   auto digest = join_parts_hashed(parts, partial_path(final), pack->cancel,
//                                   pack_progress_callback(pack, done));
//   if (digest.ok() && ascii_iequals(*digest, file.sha256)) ...
//
// The destination is created, or emptied when it exists, and never opened
// through a symbolic link; parts are opened the same way. Each part is read
// 1 MiB at a time with the cancel flag looked at before every read; the
// blocks go through one running SHA-256 and a 1 MiB write buffer, and the
// progress callback hears the number of bytes written so far after each
// block. At the end the buffer is flushed and the file synced to the disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "base/result.h"
#include "translation/pack/pack_error.h"

namespace corvale::translation {

inline constexpr size_t kJoinBlockBytes = 1'048'576;

// The lower-case hexadecimal digest of what was written. Errors:
// PackCancelled (the flag was raised before a read), PackIo with the
// system's text (open, read, write, sync or close). The partly written
// destination is left for the caller to delete.
Result<std::string, PackError> join_parts_hashed(std::span<const std::filesystem::path> parts,
                                                 const std::filesystem::path& dest,
                                                 const std::atomic<bool>& cancel,
                                                 const std::function<void(uint64_t)>& progress);

}  // namespace corvale::translation
