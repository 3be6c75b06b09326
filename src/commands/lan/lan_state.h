// LAN sharing's state and its four commands.
//
//   lan_start  (task)       track: NowPlayingInput  -> LanInfo {"ip","port","url","token"}
//   lan_update (task)       track: NowPlayingInput, null or absent -> null
//   lan_stop   (immediate)  -> null
//   lan_status (immediate)  -> {"running": bool, "info": LanInfo or null}
//
// Errors: the track's resolution errors unchanged (MEDIA_MISSING,
// FILE_OFFLINE.folder, FILE_OFFLINE, ASSET_SCOPE, FILE_CHANGED, ...),
// "LAN_LOCK" (the server slot's lock is poisoned), "NO_LAN" (no private
// IPv4 address, or the interfaces cannot be listed), "BIND_FAILED".
//
// Order rules: lan_start stores its track before it looks at the server
// slot, so a start that fails with NO_LAN still leaves its track current; a
// start while a server runs keeps its address and token. lan_update never
// touches the server. lan_stop takes the server out of the slot, releases
// the slot's lock, stops the server (which shuts every socket and waits on
// no client) and clears the track, also when no server ran. No path holds
// the slot's lock and the track's lock at once. A server whose listening
// socket failed counts as not running: lan_status says so, and the next
// lan_start starts a new one.
//
// Every stored track gets a gen from a counter taken before the track's
// lock: gens only grow and never repeat for the life of the state, across
// stops and starts, so the listening page reloads when the gen changes.
#pragma once  // Map: docs/architecture.md#commands

#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "commands/command_registry.h"
#include "commands/command_request.h"
#include "lan/lan_server.h"
#include "records/lan_records.h"
#include "storage/storage.h"

namespace corvale::commands {

namespace codes {
inline constexpr ErrorCode LAN_LOCK{"LAN_LOCK"};
inline constexpr ErrorCode NO_LAN{"NO_LAN"};
inline constexpr ErrorCode BIND_FAILED{"BIND_FAILED"};
}  // namespace codes

namespace lan_sharing {

// The file a media item plays from: resolved path and root, playback type.
struct LanTrackFile {
  std::filesystem::path path;
  std::filesystem::path root;
  std::string mime;
};

// Turns a media item of the catalogue into its file; set-up installs the
// playback family's check (the catalogue record, the disk check, the type).
using LanTrackResolver = std::function<asio::awaitable<Result<LanTrackFile, CommandError>>(
    const storage::Storage& catalogue, int64_t media_id)>;

// One per process, registered as a managed object.
struct LanState {
  PoisonMutex<std::optional<lan::LanServer>> server;
  lan::CurrentTrack track = std::make_shared<lan::TrackCell>();
  std::atomic<uint64_t> gen{0};
  lan::LanNetwork network = lan::system_lan_network();
  http::HttpServerOptions server_options = lan::lan_server_options();
  LanTrackResolver resolve;
};

// Stores `track` with the next gen, or clears the cell. A poisoned track
// lock stores nothing.
void set_now_playing(LanState& state, std::optional<lan::NowPlaying> track);

// The input's title, duration and lines with the file of its media item;
// gen 0 (set when stored).
asio::awaitable<Result<lan::NowPlaying, CommandError>> resolve_lan_track(
    const records::NowPlayingInput& input, const storage::Storage& catalogue,
    const LanState& state);

asio::awaitable<Result<records::LanInfo, CommandError>> lan_start(
    LanState& state, const storage::Storage& catalogue, const records::NowPlayingInput& track);
asio::awaitable<Result<void, CommandError>> lan_update(
    LanState& state, const storage::Storage& catalogue,
    const std::optional<records::NowPlayingInput>& track);
Result<void, CommandError> lan_stop(LanState& state);
// Running, with its info; none when no server runs.
Result<std::optional<records::LanInfo>, CommandError> lan_status(LanState& state);

}  // namespace lan_sharing

void register_lan_commands(CommandRegistry& registry);

}  // namespace corvale::commands
