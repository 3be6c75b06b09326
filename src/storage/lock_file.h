// The storage lock: an exclusive, non-blocking flock over the file named
// like the catalogue with ".storage-lock" appended. Its presence means
// nothing; holding the lock marks the catalogue as managed. The open file is
// shared (shared_ptr) by the writer thread, the read pool and every read
// lease; the lock goes when the last share is dropped.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::storage {

class LockFile {
 public:
  explicit LockFile(int fd) : fd_(fd) {}
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string lock_file_path(const std::string& catalogue_path);

// Opens (creating, never truncating) and locks the lock file of the
// catalogue. Held elsewhere: DatabaseInUse with the catalogue path. The
// descriptor is close-on-exec, so child processes never keep the lock.
Result<std::shared_ptr<LockFile>, StorageError> acquire_storage_lock(
    const std::string& catalogue_path);

}  // namespace corvale::storage
