/*
 * Resolves a requested media item to its file, stores it as the current track and manages the
 * single server slot. Start and update share the resolve and store steps; start then fills or
 * reuses the slot, while stop empties both slot and track. The server is started with the same
 * track cell that later updates write, so a new track needs no restart. Neither lock is held
 * across a co_await. The command handlers at the end turn requests into these calls and results
 * into JSON text.
 */
#include "commands/lan/lan_state.h"

#include <utility>

#include "commands/command_args.h"
#include "json/json.h"

namespace corvale::commands {

namespace lan_sharing {

// fetch_add returns the old count, so the first stored track gets gen 1 and the next gen 2; 0
// stays the mark of a track not yet stored. Clearing uses up no number.
void set_now_playing(LanState& state, std::optional<lan::NowPlaying> track) {
  // Taken before the lock: every store has a gen no earlier store had.
  if (track) track->gen = state.gen.fetch_add(1) + 1;
  auto guard = state.track->lock();
  // The caller is not told: the cell keeps its old content and lan_start still goes on to the
  // server slot.
  if (guard.poisoned()) return;
  *guard = std::move(track);
}

// The coroutine keeps references to its arguments, so the caller must keep input, catalogue and
// state alive until the await ends.
asio::awaitable<Result<lan::NowPlaying, CommandError>> resolve_lan_track(
    const records::NowPlayingInput& input, const storage::Storage& catalogue,
    const LanState& state) {
  // An empty std::function throws when called, so a state without a resolver is answered here with
  // an error code.
  if (!state.resolve) co_return Err{CommandError{codes::NOT_AVAILABLE, {}}};
  auto call = state.resolve(catalogue, input.media_id);
  auto file = co_await std::move(call);
  if (!file.ok()) co_return Err{std::move(file).error()};
  lan::NowPlaying track;
  track.title = input.title;
  track.duration_ms = input.duration_ms;
  track.lines = input.lines;
  track.path = std::move(file->path);
  track.root = std::move(file->root);
  track.mime = std::move(file->mime);
  co_return track;
}

namespace {

// The return after the switch covers a value outside the enumerators, so each path yields an
// error.
CommandError lan_error(lan::LanStartError error) {
  switch (error) {
    case lan::LanStartError::NoLan: return CommandError{codes::NO_LAN, {}};
    case lan::LanStartError::BindFailed: return CommandError{codes::BIND_FAILED, {}};
  }
  return CommandError{codes::BIND_FAILED, {}};
}

}  // namespace

asio::awaitable<Result<records::LanInfo, CommandError>> lan_start(
    LanState& state, const storage::Storage& catalogue, const records::NowPlayingInput& input) {
  auto resolve = resolve_lan_track(input, catalogue, state);
  auto track = co_await std::move(resolve);
  if (!track.ok()) co_return Err{std::move(track).error()};
  set_now_playing(state, std::move(track).value());

  // Declared outside the locked block so that the replaced server outlives the guard and can be
  // stopped without the lock.
  std::optional<lan::LanServer> dead;
  // Starts as the lock error, which is the answer if the slot is poisoned; past that check it is
  // overwritten by the start error or the server's info.
  Result<records::LanInfo, CommandError> out = Err{CommandError{codes::LAN_LOCK, {}}};
  {
    auto guard = state.server.lock();
    if (guard.poisoned()) co_return out;
    // A server whose listening socket failed is replaced; it is stopped
    // after the lock is released.
    if (*guard && !(*guard)->running()) {
      // Moving from an optional leaves it engaged, so without the reset the slot would still look
      // occupied and no new server would be started.
      dead = std::move(*guard);
      guard->reset();
    }
    if (!*guard) {
      auto started = lan::start_lan_server(state.track, state.network, state.server_options);
      if (!started.ok()) {
        out = Err{lan_error(started.error())};
      } else {
        *guard = std::move(started).value();
      }
    }
    // Covers both a server just started and one that was already running.
    if (*guard) out = (*guard)->info;
  }
  // Runs even when the new start failed, so the old server is stopped in either case.
  if (dead) lan::stop_lan_server(*dead);
  co_return out;
}

asio::awaitable<Result<void, CommandError>> lan_update(
    LanState& state, const storage::Storage& catalogue,
    const std::optional<records::NowPlayingInput>& input) {
  // No track means clear: neither the catalogue nor the resolver is used.
  if (!input) {
    set_now_playing(state, std::nullopt);
    co_return Result<void, CommandError>{};
  }
  auto resolve = resolve_lan_track(*input, catalogue, state);
  auto track = co_await std::move(resolve);
  // A failed resolution returns before anything is stored, so the previous track stays current.
  if (!track.ok()) co_return Err{std::move(track).error()};
  set_now_playing(state, std::move(track).value());
  co_return Result<void, CommandError>{};
}

Result<void, CommandError> lan_stop(LanState& state) {
  std::optional<lan::LanServer> running;
  {
    auto guard = state.server.lock();
    if (guard.poisoned()) return Err{CommandError{codes::LAN_LOCK, {}}};
    // The slot is emptied under the lock, so a second stop finds nothing to stop and just clears
    // the track again.
    running = std::move(*guard);
    guard->reset();
  }
  if (running) lan::stop_lan_server(*running);
  set_now_playing(state, std::nullopt);
  return {};
}

Result<std::optional<records::LanInfo>, CommandError> lan_status(LanState& state) {
  auto guard = state.server.lock();
  if (guard.poisoned()) return Err{CommandError{codes::LAN_LOCK, {}}};
  // A server that stopped running is reported like an empty slot but left in place; lan_start or
  // lan_stop removes it.
  if (!*guard || !(*guard)->running()) return std::optional<records::LanInfo>{};
  return std::optional<records::LanInfo>{(*guard)->info};
}

}  // namespace lan_sharing

namespace {

using lan_sharing::LanState;

std::string info_json(const records::LanInfo& info) { return json::to_json(info); }

asio::awaitable<CommandResult> lan_start_command(CommandRequest& request) {
  // The parsed track lives in this coroutine's frame, which keeps the reference passed to
  // lan_start valid across the await.
  CO_TRY(const records::NowPlayingInput track, arg<records::NowPlayingInput>(request, "track"));
  CO_TRY(auto lan, managed<LanState>(request, "lan"));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto call = lan_sharing::lan_start(*lan, *catalogue, track);
  auto info = co_await std::move(call);
  if (!info.ok()) co_return Err{std::move(info).error()};
  co_return raw_json_answer(info_json(*info));
}

asio::awaitable<CommandResult> lan_update_command(CommandRequest& request) {
  CO_TRY(const std::optional<records::NowPlayingInput> track,
         optional_arg<records::NowPlayingInput>(request, "track"));
  CO_TRY(auto lan, managed<LanState>(request, "lan"));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto call = lan_sharing::lan_update(*lan, *catalogue, track);
  auto done = co_await std::move(call);
  if (!done.ok()) co_return Err{std::move(done).error()};
  co_return raw_json_answer("null");
}

CommandResult lan_stop_command(CommandRequest& request) {
  auto lan = TRY(managed<LanState>(request, "lan"));
  auto done = lan_sharing::lan_stop(*lan);
  if (!done.ok()) return Err{std::move(done).error()};
  return raw_json_answer("null");
}

CommandResult lan_status_command(CommandRequest& request) {
  auto lan = TRY(managed<LanState>(request, "lan"));
  auto status = lan_sharing::lan_status(*lan);
  if (!status.ok()) return Err{std::move(status).error()};
  if (!*status) return raw_json_answer("{\"running\":false,\"info\":null}");
  return raw_json_answer("{\"running\":true,\"info\":" + info_json(**status) + "}");
}

}  // namespace

void register_lan_commands(CommandRegistry& registry) {
  registry.add_task("lan_start", &lan_start_command);
  registry.add_task("lan_update", &lan_update_command);
  registry.add_immediate("lan_stop", &lan_stop_command);
  registry.add_immediate("lan_status", &lan_status_command);
}

}  // namespace corvale::commands
