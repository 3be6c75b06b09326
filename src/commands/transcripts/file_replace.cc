#include "commands/transcripts/file_replace.h"
#include "base/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace corvale::commands {

namespace {

std::string os_text(int errno_value) { return std::strerror(errno_value); }

// A name for the temporary file, unique among the writers of this process
// and unlikely to meet another process's.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  // Not derived from the target's name, which may already be as long as a
  // name can be.
  const std::string name = ".corvale-save-" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1)) + "-" +
                           std::to_string(random() % 1000000) + ".tmp";
  return target.parent_path() / name;
}

// Flushes the folder so that the rename itself survives a crash; a folder
// that cannot be opened or flushed does not undo the write.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool write_all_posix(int fd, std::string_view bytes) { return corvale::write_all(fd, bytes) == 0; }

Result<void, std::string> write_file_replacing(const std::filesystem::path& target,
                                               std::string_view text, const WriteAll& write_all) {
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = temporary_beside(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Err{os_text(errno)};
  }
  if (fd < 0) return Err{os_text(EEXIST)};

  auto fail = [&](int errno_value) -> Result<void, std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return Err{os_text(errno_value)};
  };
  if (!write_all(fd, text)) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  sync_folder(target.parent_path());
  return {};
}

}  // namespace corvale::commands
