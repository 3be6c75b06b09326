// Writing a whole file so that the old content survives any failure: the
// text goes to a new temporary file beside the target (created exclusively,
// with the mode of a new file), is flushed to disk and then renamed over the
// target. A failure before the rename removes the temporary file and leaves
// the target as it was; the error is the operating system's text.
//
//   auto written = write_file_replacing("/home/u/a.srt", text);
//   if (!written) show(written.error());
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvale::commands {

// Writes `bytes` to the open descriptor `fd`; false with errno set on
// failure. Tests hand in one that fails.
using WriteAll = std::function<bool(int fd, std::string_view bytes)>;

// write(2) until every byte is written, retrying on EINTR.
bool write_all_posix(int fd, std::string_view bytes);

Result<void, std::string> write_file_replacing(const std::filesystem::path& target,
                                               std::string_view text,
                                               const WriteAll& write_all = write_all_posix);

}  // namespace corvale::commands
