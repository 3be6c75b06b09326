#include "commands/playback/preview_cache_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "commands/playback/asset_registry.h"
#include "commands/playback/blocking_step.h"
#include "scan/path_blob.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::commands::playback {

namespace fs = std::filesystem;

fs::path partial_file_path(const fs::path& path, std::string_view uuid) {
  fs::path out = path;
  out.replace_extension(std::string(uuid) + std::string(kPartialExtension));
  return out;
}

namespace {

PlaybackError system_error(std::string_view operation, const fs::path& path, int error) {
  return PlaybackMessage{std::string(operation) + " " + path.string() + ": " +
                         std::strerror(error)};
}

// Writes every byte to a new file at `path`; an existing file or link there
// is never opened. A file this made is removed again when the write fails.
Result<void, PlaybackError> write_new_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Err{system_error("create", path, errno)};
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return Err{system_error("write", path, error)};
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    return Err{system_error("write", path, error)};
  }
  return {};
}

}  // namespace

Result<void, PlaybackError> write_cache_file(const fs::path& path, std::string_view bytes,
                                             const fs::path& source_path,
                                             const scan::FileStamp& source_stamp) {
  auto unchanged = scan::ensure_file_unchanged(source_path.native(), source_stamp);
  if (!unchanged.ok()) return Err{PlaybackError{std::move(unchanged).error()}};

  std::array<uint8_t, 16> random{};
  if (!system_token_source(random)) {
    return Err{
        PlaybackMessage{"create a temporary file beside " + path.string() + ": no random source"}};
  }
  const fs::path partial = partial_file_path(path, format_asset_token(random));
  TRY(write_new_file(partial, bytes));
  if (::rename(partial.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(partial.c_str());
    return Err{PlaybackMessage{"move " + partial.string() + " to " + path.string() + ": " +
                               std::strerror(error)}};
  }
  return {};
}

Result<void, storage::StorageError> record_cache_file(sqlite3* db, std::string_view insert_sql,
                                                      const CacheFileRow& row) {
  auto st = TRY(storage::Statement::cached(db, insert_sql));
  st->bind(1, row.file_id).bind(2, row.revision).bind(3, row.cache_key).bind(4, row.byte_size);
  TRY(st->run());
  return {};
}

std::vector<uint8_t> source_path_blob(const ResolvedSource& source) {
  const std::string blob = scan::encode_path_blob(source.canonical_path.native());
  return {blob.begin(), blob.end()};
}

asio::awaitable<Result<void, PlaybackError>> store_cache_file(storage::Storage storage,
                                                              fs::path path, std::string bytes,
                                                              ResolvedSource source,
                                                              RecordCacheFile record,
                                                              CacheFileRow row) {
  auto write = blocking_step<void>([path, bytes = std::move(bytes), source] {
    return write_cache_file(path, bytes, source.canonical_path, source.stamp);
  });
  CO_TRY(co_await std::move(write));
  auto write_row = storage::catalogue_write(
      std::move(storage), [record, row = std::move(row)](sqlite3* db) { return record(db, row); });
  auto recorded = co_await std::move(write_row);
  if (!recorded.ok()) co_return Err{PlaybackError{std::move(recorded).error()}};
  co_return Result<void, PlaybackError>();
}

PlaybackError preview_pool_error(std::string text) { return PlaybackMessage{std::move(text)}; }

}  // namespace corvale::commands::playback
