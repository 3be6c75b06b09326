/*
 * Registers the LAN sharing state with a resolver that turns a media id into a file to serve. The
 * resolver awaits playback's own lookup and repacks its path, root and type.
 */
#include "shell/backend/lan_objects.h"

#include <cstdint>
#include <memory>
#include <utility>

#include <asio/awaitable.hpp>

#include "commands/lan/lan_state.h"
#include "commands/playback/playable_file.h"

namespace corvale::shell {

void manage_lan_objects(commands::ManagedObjects& objects) {
  auto lan = std::make_shared<commands::lan_sharing::LanState>();
  // This is a coroutine that takes the catalogue by reference, so the caller must keep the
  // catalogue alive until the await has finished.
  lan->resolve = [](const storage::Storage& catalogue, int64_t media_id)
      -> asio::awaitable<Result<commands::lan_sharing::LanTrackFile, commands::CommandError>> {
    auto call = commands::playback::resolve_playable_file(catalogue, media_id);
    auto file = co_await std::move(call);
    // A failed lookup keeps its CommandError unchanged.
    if (!file.ok()) co_return Err{std::move(file).error()};
    co_return commands::lan_sharing::LanTrackFile{std::move(file->path), std::move(file->root),
                                                  std::move(file->mime)};
  };
  objects.manage(lan);
}

}  // namespace corvale::shell
