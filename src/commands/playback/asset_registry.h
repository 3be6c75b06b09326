// The playback asset registry: the only way a file reaches the web view.
//
// Every file the page may show or play is registered here first and gets an
// unguessable token (a random version-4 UUID as 32 lower-case hex digits)
// and a URL under the media listener's origin ("<asset base>/<token>"). The
// listener serves bytes only for tokens that are registered and live. A
// registration lives for an hour after it was made or last served.
//
//   auto asset = register_asset(registry, media_id, path, stamp, "audio/mpeg", "audio");
//   if (!asset) return asset.error();  // AssetLock, AssetLimit, AssetRandom
//
// The registry lock is held only for map work (sweep, insert, lookup,
// removal, copies of entry fields); the token is drawn before it is taken,
// and no file is opened while it is held.
#pragma once  // Map: docs/architecture.md#commands

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/clock.h"
#include "base/poison_mutex.h"
#include "base/result.h"
#include "commands/playback/playback_errors.h"
#include "records/interface_payloads.h"
#include "scan/file_stamp.h"

namespace corvale::commands::playback {

inline constexpr std::chrono::seconds kAssetLifetime{3600};
inline constexpr size_t kAssetLimit = 2048;

struct AssetEntry {
  std::optional<int64_t> media_id;  // present for playback sources
  std::filesystem::path path;
  std::string mime;
  std::string kind;  // "audio", "video" or "image"
  scan::FileStamp stamp;
  Clock::Monotonic expiry;  // live while now is earlier
};

using AssetMap = std::unordered_map<std::string, AssetEntry>;

// Fills 16 bytes from a cryptographic source; false when it failed.
using TokenSource = std::function<bool(std::array<uint8_t, 16>& bytes)>;
// getrandom(2), retried on EINTR and on short reads.
bool system_token_source(std::array<uint8_t, 16>& bytes);

struct AssetRegistry {
  // The origin the listener serves assets under, e.g. "http://127.0.0.1:40123".
  std::string asset_base;
  std::shared_ptr<const Clock> clock = system_clock();
  TokenSource random = system_token_source;
  PoisonMutex<AssetMap> entries;

  explicit AssetRegistry(std::string base, std::shared_ptr<const Clock> c = system_clock(),
                         TokenSource r = system_token_source)
      : asset_base(std::move(base)), clock(std::move(c)), random(std::move(r)) {}
};

// The bytes as a token: version 4 and variant bits set, 32 lower-case hex
// digits without hyphens.
std::string format_asset_token(std::array<uint8_t, 16> bytes);

// "<asset base>/<token>".
std::string asset_url(const AssetRegistry& registry, std::string_view token);

// A poisoned guard becomes AssetLock (the lock is released first); a good
// guard is passed through.
Result<PoisonMutex<AssetMap>::Guard, PlaybackError> asset_lock_error(
    PoisonMutex<AssetMap>::Guard guard);

// Registers the file and returns its asset (no playback note). Sweeps
// expired entries first; with kAssetLimit live entries left nothing is
// inserted and the result is AssetLimit; AssetRandom when no token can be
// drawn.
Result<records::PlaybackAsset, PlaybackError> register_asset(AssetRegistry& registry,
                                                             std::optional<int64_t> media_id,
                                                             std::filesystem::path path,
                                                             scan::FileStamp stamp,
                                                             std::string mime, std::string kind);

// Removes the token's entry; true when there was one. AssetLock when the
// lock is poisoned.
Result<bool, PlaybackError> forget_asset(AssetRegistry& registry, std::string_view token);

}  // namespace corvale::commands::playback
