// OwnedTempFile: an open temporary file that belongs to one owner; dropping
// it closes the descriptor and deletes the file. A stream opened from a
// converted copy holds the copy this way, so the copy lives exactly as long
// as the stream.
#pragma once  // Map: docs/architecture.md#audio

#include <string>

namespace corvale::audio {

class OwnedTempFile {
 public:
  OwnedTempFile() = default;
  // Takes `fd` (may be -1) and the file's path.
  OwnedTempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~OwnedTempFile() { reset(); }
  OwnedTempFile(OwnedTempFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) {
    o.fd_ = -1;
    o.path_.clear();
  }
  OwnedTempFile& operator=(OwnedTempFile&& o) noexcept;
  OwnedTempFile(const OwnedTempFile&) = delete;
  OwnedTempFile& operator=(const OwnedTempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool empty() const { return fd_ < 0 && path_.empty(); }

  // Closes and deletes the file now.
  void reset();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace corvale::audio
