#include "commands/playback/preview_cache_file.h"

#include <array>

#include "base/file_replace.h"
#include "commands/playback/asset_registry.h"
#include "commands/playback/blocking_step.h"
#include "scan/path_blob.h"

namespace corvale::commands::playback {

namespace fs = std::filesystem;

fs::path partial_file_path(const fs::path& path, std::string_view uuid) {
  fs::path out = path;
  out.replace_extension(std::string(uuid) + std::string(kPartialExtension));
  return out;
}

Result<void, PlaybackError> write_cache_file(const fs::path& path, std::string_view bytes,
                                             const fs::path& source_path,
                                             const scan::FileStamp& source_stamp) {
  auto unchanged = scan::ensure_file_unchanged(source_path.native(), source_stamp);
  if (!unchanged.ok()) return Err{PlaybackError{std::move(unchanged).error()}};

  std::array<uint8_t, 16> random{};
  if (!system_token_source(random)) return Err{PlaybackFault::AssetRandom};
  const fs::path partial = partial_file_path(path, format_asset_token(random));
  auto written = write_new_file(partial, bytes, FileSync::off);
  if (!written.ok())
    return Err{PlaybackError{PlaybackIo{CacheStep::WriteFile, partial.string(), std::move(written).error()}}};
  auto moved = move_into_place(partial, path, FileSync::off);
  if (!moved.ok())
    return Err{PlaybackError{PlaybackIo{CacheStep::MoveFile, path.string(), std::move(moved).error()}}};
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
  auto write_row = catalog::record_preview_asset(std::move(storage), record, std::move(row));
  auto recorded = co_await std::move(write_row);
  if (!recorded.ok()) co_return Err{PlaybackError{std::move(recorded).error()}};
  co_return Result<void, PlaybackError>();
}

PlaybackError preview_pool_error(worker::PreviewFailure failure) { return failure; }

}  // namespace corvale::commands::playback
