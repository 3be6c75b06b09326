#include "commands/playback/playback_source.h"

#include <limits.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <utility>

#include "commands/command_errors.h"
#include "commands/playback/blocking_step.h"
#include "jobs/lease/job_path.h"
#include "scan/path_blob.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::commands::playback {
namespace {

using storage::Statement;
using storage::StorageError;

constexpr std::string_view kCoverSql =
    "SELECT coalesce((SELECT cover.id FROM media_item m JOIN media_item cover ON "
    "cover.work_id=m.work_id AND cover.role='cover' WHERE m.id=?1 ORDER BY cover.id LIMIT 1),?1)";

constexpr std::string_view kFileSql =
    "SELECT f.id,f.revision,r.native_path,f.relative_path,f.byte_size,f.mtime_ns,m.kind FROM "
    "file_entry f JOIN library_root r ON r.id=f.root_id JOIN media_item m ON m.id=f.media_id "
    "WHERE f.media_id=?1 AND f.is_primary=1 AND f.state='present'";

std::string blob_bytes(const storage::Blob& blob) {
  return std::string(reinterpret_cast<const char*>(blob.data()), blob.size());
}

// The canonical form of `path`, or none when it cannot be resolved.
std::optional<std::string> real_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace

Result<PlaybackSource, StorageError> read_playback_source(sqlite3* db, int64_t media_id,
                                                          bool cover_fallback) {
  int64_t id = media_id;
  if (cover_fallback) {
    auto cover = TRY(Statement::cached(db, kCoverSql));
    cover->bind(1, media_id);
    if (!TRY(cover->step())) return Err{StorageError{storage::sqlite_no_row()}};
    id = TRY(cover->integer(0));
  }
  auto file = TRY(Statement::cached(db, kFileSql));
  file->bind(1, id);
  if (!TRY(file->step())) return Err{StorageError{storage::sqlite_no_row()}};
  PlaybackSource source;
  source.file_id = TRY(file->integer(0));
  source.revision = TRY(file->integer(1));
  const std::string root_blob = blob_bytes(TRY(file->blob(2)));
  const std::string relative_blob = blob_bytes(TRY(file->blob(3)));
  source.byte_size = TRY(file->integer(4));
  source.mtime_ns = TRY(file->integer(5));
  source.kind = TRY(file->text(6));

  // The root decodes first, so a broken root blob is reported before the
  // relative path is looked at. The join refuses a relative path that could
  // name a file outside the root (absolute, empty, an empty or ".."
  // component, a NUL); "." components stay and resolve in place.
  auto root = scan::decode_path_blob(root_blob);
  if (!root) return Err{scan::to_storage_error(root.error())};
  auto joined = jobs::leased_file_path(root_blob, relative_blob);
  if (!joined) {
    const auto* invalid = joined.error().get_if<scan::InvalidConfig>();
    if (invalid && invalid->text == jobs::kUnsafeRelativePath)
      return Err{storage::Refusal{codes::INVALID_PATH.name}};
    return Err{scan::to_storage_error(joined.error())};
  }
  source.root = std::move(root).value();
  source.path = std::move(joined).value();
  return source;
}

asio::awaitable<Result<PlaybackSource, PlaybackError>> load_playback_source(
    storage::Storage storage, int64_t media_id, bool cover_fallback) {
  auto read = storage::read_on_lease(std::move(storage), kSourceReadLabel,
                                     [media_id, cover_fallback](sqlite3* db) {
                                       return read_playback_source(db, media_id, cover_fallback);
                                     });
  auto source = co_await std::move(read);
  if (!source) co_return Err{PlaybackError{std::move(source).error()}};
  co_return std::move(source).value();
}

bool path_within(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    // A trailing separator gives a last empty component: it names the
    // folder itself and matches anything below it.
    if (o->empty() && std::next(o) == outer.end()) return true;
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

Result<ResolvedSource, PlaybackError> resolve_source_file(const std::filesystem::path& root,
                                                          const std::filesystem::path& path,
                                                          int64_t byte_size, int64_t mtime_ns) {
  auto real_root = real_path(root);
  if (!real_root) return Err{PlaybackFault::FolderOffline};
  auto real_file = real_path(path);
  if (!real_file) return Err{PlaybackFault::FileOffline};
  if (!path_within(*real_root, *real_file)) return Err{PlaybackFault::Scope};
  auto stamp = scan::stat_file_stamp(*real_file);
  if (!stamp) return Err{PlaybackError{std::move(stamp).error()}};
  if (stamp->byte_size != byte_size || stamp->mtime_ns != mtime_ns)
    return Err{PlaybackFault::FileChanged};
  return ResolvedSource{std::filesystem::path(std::move(*real_file)), std::move(stamp).value()};
}

asio::awaitable<Result<ResolvedSource, PlaybackError>> check_source_file(PlaybackSource source) {
  auto job = [root = std::move(source.root), path = std::move(source.path),
              size = source.byte_size,
              mtime = source.mtime_ns] { return resolve_source_file(root, path, size, mtime); };
  auto call = blocking_step<ResolvedSource>(std::move(job));
  co_return co_await std::move(call);
}

}  // namespace corvale::commands::playback
