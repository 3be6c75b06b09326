// The file a media item plays from, for a player outside the web view (the
// LAN server): the catalogue's record of the item's primary file, checked
// on disk exactly as playback checks it, with its resolved library root and
// its playback type.
//
//   auto call = resolve_playable_file(state.storage, media_id);
//   PlayableFile file = CO_TRY(co_await std::move(call));  // MEDIA_MISSING, FILE_CHANGED, ...
#pragma once  // Map: docs/architecture.md#commands

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "commands/command_request.h"
#include "storage/storage.h"

namespace corvale::commands::playback {

struct PlayableFile {
  std::filesystem::path path;  // resolved (no link, inside the root)
  std::filesystem::path root;  // the library root, resolved
  std::string mime;
};

// load_playback_source without the cover fallback, check_source_file and
// playback_mime; their errors as the playback commands answer them.
asio::awaitable<Result<PlayableFile, CommandError>> resolve_playable_file(storage::Storage storage,
                                                                          int64_t media_id);

}  // namespace corvale::commands::playback
