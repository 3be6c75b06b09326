// read_file_capped: the first bytes of a small configuration file, never
// more than a caller's cap.
//
// The file is opened read-only, close-on-exec and non-blocking, so that a
// FIFO at the path cannot stall the caller; anything that is not a regular
// file is refused at the open step (a folder with EISDIR, any other kind
// with EINVAL). Then at most `max_bytes` bytes are read; a caller that
// wants to tell "exactly at the limit" from "over it" passes its limit + 1.
//
// With FinalLink::Refuse the open does not follow a symbolic link in the
// path's last component (ELOOP), so a check that the path is no link cannot
// be raced by swapping the file for one.
//
//   auto text = read_file_capped(path, kLimit + 1);
//   if (!text) ... text.error().stage, text.error().code.message()
//   if (text->size() > kLimit) ... too large
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace corvale {

struct FileReadError {
  enum class Stage { Open, Read };
  Stage stage = Stage::Open;
  std::error_code code;  // the system's error
};

enum class FinalLink { Follow, Refuse };

Result<std::string, FileReadError> read_file_capped(std::string_view path, size_t max_bytes,
                                                    FinalLink link = FinalLink::Follow);

}  // namespace corvale
