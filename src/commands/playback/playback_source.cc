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

namespace corvale::commands::playback {
namespace {

using storage::StorageError;

// The canonical form of `path`, or none when it cannot be resolved.
std::optional<std::string> real_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace

Result<PlaybackSource, StorageError> playback_source_from_row(catalog::PlaybackFileRow row) {
  PlaybackSource source;
  source.file_id = row.file_id;
  source.revision = row.revision;
  source.byte_size = row.byte_size;
  source.mtime_ns = row.mtime_ns;
  source.kind = std::move(row.kind);

  // The root decodes first, so a broken root blob is reported before the
  // relative path is looked at. The join refuses a relative path that could
  // name a file outside the root (absolute, empty, an empty or ".."
  // component, a NUL); "." components stay and resolve in place.
  auto root = scan::decode_path_blob(row.root_blob);
  if (!root) return Err{scan::to_storage_error(root.error())};
  auto joined = jobs::leased_file_path(row.root_blob, row.relative_blob);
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
  auto read = catalog::load_playback_file(std::move(storage), kSourceReadLabel, media_id,
                                          cover_fallback, &playback_source_from_row);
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
