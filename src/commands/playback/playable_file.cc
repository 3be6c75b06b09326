#include "commands/playback/playable_file.h"

#include <system_error>
#include <utility>

#include "commands/playback/blocking_step.h"
#include "commands/playback/media_types.h"
#include "commands/playback/playback_errors.h"
#include "commands/playback/playback_source.h"

namespace corvale::commands::playback {

asio::awaitable<Result<PlayableFile, CommandError>> resolve_playable_file(storage::Storage storage,
                                                                          int64_t media_id) {
  auto load = load_playback_source(std::move(storage), media_id, false);
  auto source = co_await std::move(load);
  if (!source.ok()) co_return Err{playback_command_error(std::move(source).error())};
  const std::filesystem::path root = source->root;
  const std::string kind = source->kind;
  auto check = check_source_file(std::move(source).value());
  auto resolved = co_await std::move(check);
  if (!resolved.ok()) co_return Err{playback_command_error(std::move(resolved).error())};
  // The type is read from the file's first bytes and the root resolved
  // again: disk work, so a blocking task as well.
  auto finish = blocking_step<PlayableFile>(
      [root, kind, path = resolved->canonical_path]() -> Result<PlayableFile, PlaybackError> {
        std::error_code ec;
        std::filesystem::path resolved_root = std::filesystem::canonical(root, ec);
        if (ec) return Err{PlaybackError{PlaybackFault::FolderOffline}};
        std::string mime(playback_mime(path, kind));
        return PlayableFile{path, std::move(resolved_root), std::move(mime)};
      });
  auto file = co_await std::move(finish);
  if (!file.ok()) co_return Err{playback_command_error(std::move(file).error())};
  co_return std::move(file).value();
}

}  // namespace corvale::commands::playback
