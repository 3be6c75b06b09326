/*
 * Hashes a file from its size and the bytes at its two ends, so the cost stays bounded however
 * large the file is. oshash_file holds the descriptor for one call and passes it to
 * oshash_descriptor, which reads through read_exact and adds up with word_sum. The reads move the
 * descriptor's offset, so two calls must not use one descriptor at the same time.
 */
#include "assets/oshash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace corvale::assets {
namespace {

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Exactly `size` bytes at `offset`; a short read is an error.
Result<std::vector<uint8_t>, std::string> read_exact(int fd, uint64_t offset, size_t size) {
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return Err{errno_text(errno)};
  std::vector<uint8_t> bytes(size);
  size_t done = 0;
  // One read may return fewer bytes than asked for, so the loop continues behind what has arrived.
  while (done < size) {
    const ssize_t n = ::read(fd, bytes.data() + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{errno_text(errno)};
    }
    if (n == 0) return Err{std::string(kShortReadText)};
    done += static_cast<size_t>(n);
  }
  return bytes;
}

uint64_t word_sum(const std::vector<uint8_t>& bytes) {
  uint64_t sum = 0;
  for (size_t at = 0; at < bytes.size(); at += 8) {
    uint64_t word = 0;
    const size_t end = std::min(bytes.size(), at + 8);
    // Ten bytes make two words; with bytes 8 and 9 being 1 and 2, the second is 1 + 2 x 256 = 513.
    for (size_t i = at; i < end; ++i) word |= uint64_t{bytes[i]} << (8 * (i - at));
    sum += word;
  }
  return sum;
}

}  // namespace

Result<uint64_t, std::string> oshash_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Err{errno_text(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err{errno_text(errno)};
  return oshash_descriptor(fd.get(), static_cast<uint64_t>(st.st_size));
}

Result<uint64_t, std::string> oshash_descriptor(int fd, uint64_t size) {
  const auto head = TRY(read_exact(fd, 0, static_cast<size_t>(std::min(size, kOshashChunk))));
  const uint64_t sum = size + word_sum(head);
  // Here size - kOshashChunk would be 0 or wrap below it, so the head counts twice: a single byte
  // of value 3 gives 1 + 3 + 3 = 7.
  if (size <= kOshashChunk) return sum + word_sum(head);
  const auto tail = TRY(read_exact(fd, size - kOshashChunk, kOshashChunk));
  return sum + word_sum(tail);
}

std::string fingerprint_digest(uint64_t value) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<char>(value >> (56 - 8 * i));
  return out;
}

}  // namespace corvale::assets
