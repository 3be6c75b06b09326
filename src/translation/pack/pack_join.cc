#include "translation/pack/pack_join.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/child_process.h"
#include "base/hash.h"
#include "base/write_all.h"

namespace corvale::translation {
namespace {

// Writes all of `bytes`; false with errno set on failure.
bool write_bytes(int fd, const uint8_t* bytes, size_t size) {
  return write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes), size)) == 0;
}

// A write buffer of kJoinBlockBytes in front of a file descriptor.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd) { buffer_.reserve(kJoinBlockBytes); }

  bool write(const uint8_t* bytes, size_t size) {
    if (buffer_.size() + size > kJoinBlockBytes && !flush()) return false;
    if (size >= kJoinBlockBytes) return write_bytes(fd_, bytes, size);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
  }
  bool flush() {
    if (!write_bytes(fd_, buffer_.data(), buffer_.size())) return false;
    buffer_.clear();
    return true;
  }

 private:
  int fd_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

Result<std::string, PackError> join_parts_hashed(std::span<const std::filesystem::path> parts,
                                                 const std::filesystem::path& dest,
                                                 const std::atomic<bool>& cancel,
                                                 const std::function<void(uint64_t)>& progress) {
  UniqueFd out(::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.valid()) return Err{pack_io_error(errno)};
  BufferedWriter writer(out.get());
  Sha256 hash;
  std::vector<uint8_t> block(kJoinBlockBytes);
  uint64_t written = 0;
  for (const std::filesystem::path& part : parts) {
    UniqueFd in(::open(part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in.valid()) return Err{pack_io_error(errno)};
    for (;;) {
      if (cancel.load()) return Err{PackError{PackCancelled{}}};
      const ssize_t n = ::read(in.get(), block.data(), block.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Err{pack_io_error(errno)};
      }
      if (n == 0) break;
      const auto size = static_cast<size_t>(n);
      hash.update(std::span<const uint8_t>(block.data(), size));
      if (!writer.write(block.data(), size)) return Err{pack_io_error(errno)};
      written += size;
      if (progress) progress(written);
    }
  }
  if (!writer.flush()) return Err{pack_io_error(errno)};
  if (::fsync(out.get()) != 0) return Err{pack_io_error(errno)};
  if (::close(out.release()) != 0) return Err{pack_io_error(errno)};
  return to_hex(hash.finish());
}

}  // namespace corvale::translation
