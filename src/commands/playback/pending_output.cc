#include "commands/playback/pending_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace corvale::commands::playback {

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

Result<void, PlaybackError> PendingOutput::move_to(const std::filesystem::path& target) {
  if (path_.empty()) return Err{PlaybackIo{CacheStep::MoveFile, target.string(), std::strerror(ENOENT)}};
  if (::rename(path_.c_str(), target.c_str()) != 0)
    return Err{PlaybackIo{CacheStep::MoveFile, target.string(), std::strerror(errno)}};
  path_.clear();
  return {};
}

void PendingOutput::discard() noexcept {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

Result<PendingOutput, PlaybackError> create_pending_output(const std::filesystem::path& folder) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    std::string name(kPendingPrefix);
    for (int i = 0; i < 6; ++i) name += kAlphabet[pick(random)];
    name += kPendingSuffix;
    std::filesystem::path path = folder / name;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return PendingOutput(std::move(path));
    }
    error = errno;
  }
  return Err{PlaybackIo{CacheStep::WriteFile, folder.string(), std::strerror(error)}};
}

}  // namespace corvale::commands::playback
