#include "storage/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace corvale::storage {

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

std::string lock_file_path(const std::string& catalogue_path) {
  return catalogue_path + ".storage-lock";
}

Result<std::shared_ptr<LockFile>, StorageError> acquire_storage_lock(
    const std::string& catalogue_path) {
  const std::string path = lock_file_path(catalogue_path);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Err{io_error("lock file " + path, errno)};
  auto file = std::make_shared<LockFile>(fd);
  // flock locks belong to the open file description: a second open in this
  // process conflicts just as another process does.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    if (e == EINTR) continue;
    if (e == EWOULDBLOCK) return Err{StorageError{DatabaseInUse{catalogue_path}}};
    return Err{io_error("lock file " + path, e)};
  }
  return file;
}

}  // namespace corvale::storage
