#include "studio/pack_export.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/utf8.h"
#include "studio/studio_codes.h"

namespace corvale::studio {
namespace {

constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr mode_t kNewFileMode = 0666;  // narrowed by the process umask

struct TempFile {
  std::string path;
  int fd = -1;
};

Result<TempFile, storage::StorageError> create_temp(const std::filesystem::path& folder,
                                                    const PackExportOptions& options) {
  for (int attempt = 0; attempt < kPackTempAttempts; ++attempt) {
    const std::string letters = options.temp_letters ? options.temp_letters() : random_temp_letters();
    const std::string path =
        (folder / (std::string(kPackTempPrefix) + letters + std::string(kPackTempSuffix))).string();
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) return TempFile{path, fd};
    if (errno != EEXIST) return Err{storage::io_error(path, errno)};
  }
  return Err{storage::StorageError{storage::Io{"too many temporary files exist", EEXIST}}};
}

}  // namespace

std::string random_temp_letters() {
  // Bytes at or above 248 (4 x 62) are drawn again, so every character is
  // equally likely.
  std::string out;
  while (out.size() < 6) {
    unsigned char bytes[16];
    const ssize_t n = ::getrandom(bytes, sizeof bytes, 0);
    if (n <= 0) continue;  // interrupted; the pool never runs dry once seeded
    for (ssize_t i = 0; i < n && out.size() < 6; ++i)
      if (bytes[i] < 248) out += kLetters[bytes[i] % kLetters.size()];
  }
  return out;
}

Result<std::string, storage::StorageError> export_subtitle_pack(std::string_view folder,
                                                                std::string_view file_name,
                                                                const PackInput& input,
                                                                const Clock& clock,
                                                                const PackExportOptions& options) {
  const std::filesystem::path folder_path{std::string(folder)};
  if (!folder_path.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder_path, ec);
    if (ec) return Err{storage::io_error(folder, ec.value())};
  }
  const std::filesystem::path destination = folder_path / std::string(file_name);
  const std::filesystem::path parent = destination.parent_path();
  if (parent.empty()) return Err{storage::coded_error(kExportFolderRequired)};

  const TempFile temp = TRY(create_temp(parent, options));
  auto written = write_subtitle_pack(input, temp.fd, clock, options.writer);
  int failed = 0;
  if (written.ok()) failed = options.writer.flush(temp.fd);
  if (::close(temp.fd) != 0 && written.ok() && failed == 0) failed = errno;
  if (!written.ok() || failed != 0) {
    ::unlink(temp.path.c_str());
    if (!written.ok()) return Err{std::move(written).error()};
    return Err{storage::io_error(temp.path, failed)};
  }
  const std::string saved = TRY(persist_unique_path(temp.path, destination.string()));
  return utf8_lossy(saved);
}

}  // namespace corvale::studio
