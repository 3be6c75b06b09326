#include "commands/playback/asset_registry.h"

#include <sys/random.h>

#include <cerrno>
#include <utility>

namespace corvale::commands::playback {

bool system_token_source(std::array<uint8_t, 16>& bytes) {
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

std::string format_asset_token(std::array<uint8_t, 16> bytes) {
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(32);
  for (uint8_t b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 0x0F]);
  }
  return token;
}

std::string asset_url(const AssetRegistry& registry, std::string_view token) {
  std::string url = registry.asset_base;
  url += '/';
  url += token;
  return url;
}

Result<PoisonMutex<AssetMap>::Guard, PlaybackError> asset_lock_error(
    PoisonMutex<AssetMap>::Guard guard) {
  if (guard.poisoned()) {
    guard.lock().unlock();
    return Err{PlaybackFault::AssetLock};
  }
  return guard;
}

Result<records::PlaybackAsset, PlaybackError> register_asset(AssetRegistry& registry,
                                                             std::optional<int64_t> media_id,
                                                             std::filesystem::path path,
                                                             scan::FileStamp stamp,
                                                             std::string mime, std::string kind) {
  std::array<uint8_t, 16> bytes{};
  if (!registry.random || !registry.random(bytes)) return Err{PlaybackFault::AssetRandom};
  std::string token = format_asset_token(bytes);
  const Clock::Monotonic now = registry.clock->monotonic();

  records::PlaybackAsset asset{asset_url(registry, token), token, mime, kind, std::nullopt};
  {
    auto guard = TRY(asset_lock_error(registry.entries.lock()));
    std::erase_if(*guard, [now](const auto& item) { return item.second.expiry <= now; });
    if (guard->size() >= kAssetLimit) return Err{PlaybackFault::AssetLimit};
    AssetEntry entry{media_id,        std::move(path), std::move(mime), std::move(kind),
                     std::move(stamp), now + kAssetLifetime};
    guard->insert_or_assign(std::move(token), std::move(entry));
  }
  return asset;
}

Result<bool, PlaybackError> forget_asset(AssetRegistry& registry, std::string_view token) {
  auto guard = TRY(asset_lock_error(registry.entries.lock()));
  return guard->erase(std::string(token)) > 0;
}

}  // namespace corvale::commands::playback
