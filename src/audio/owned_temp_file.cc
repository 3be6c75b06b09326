#include "audio/owned_temp_file.h"

#include <unistd.h>

namespace corvale::audio {

OwnedTempFile& OwnedTempFile::operator=(OwnedTempFile&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
    o.path_.clear();
  }
  return *this;
}

void OwnedTempFile::reset() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
}

}  // namespace corvale::audio
