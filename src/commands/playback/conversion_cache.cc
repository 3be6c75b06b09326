/*
 * Measures the folder of converted videos and deletes its oldest unused files until the total fits
 * the cap. make_room drives the rest: it sums one listing, returns early when the sum fits, and
 * otherwise copies the live paths from the registry and lists the folder a second time for
 * candidates. Both passes read through a FolderListing, which owns the open directory stream. The
 * registry lock is already released when the second listing and the deletions run.
 */
#include "commands/playback/conversion_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace corvale::commands::playback {

namespace fs = std::filesystem;

fs::path conversion_folder(const fs::path& preview_cache_dir) {
  return preview_cache_dir / kConversionFolderName;
}

std::string conversion_output_name(const PlaybackSource& source) {
  return std::to_string(source.file_id) + "-" + std::to_string(source.revision) + "-" +
         std::to_string(source.byte_size) + "-" + std::to_string(source.mtime_ns) + ".mp4";
}

Result<InUsePaths, PlaybackError> in_use_paths(AssetRegistry& registry) {
  InUsePaths paths;
  auto guard = TRY(asset_lock_error(registry.entries.lock()));
  const Clock::Monotonic now = registry.clock->monotonic();
  for (const auto& [token, entry] : *guard) {
    // An expired entry may still sit in the map, but it no longer protects its file. An expiry
    // equal to now counts as expired, the same boundary serve_media_request uses.
    if (entry.expiry > now) paths.insert(entry.path);
  }
  return paths;
}

Result<FolderListing, PlaybackError> FolderListing::open(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err{PlaybackIo{CacheStep::ListFolder, folder.string(), std::strerror(errno)}};
  DIR* dir = ::fdopendir(fd);
  // On success the stream owns fd. On failure it is still ours to close, and errno is saved first
  // because close may overwrite it.
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return Err{PlaybackIo{CacheStep::ListFolder, folder.string(), std::strerror(error)}};
  }
  return FolderListing(folder, dir);
}

// The source is left with a null stream, so its destructor closes nothing and its next() yields
// none.
FolderListing::FolderListing(FolderListing&& other) noexcept
    : folder_(std::move(other.folder_)), dir_(std::exchange(other.dir_, nullptr)) {}

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
  if (this != &other) {
    if (dir_ != nullptr) ::closedir(dir_);
    folder_ = std::move(other.folder_);
    dir_ = std::exchange(other.dir_, nullptr);
  }
  return *this;
}

FolderListing::~FolderListing() {
  if (dir_ != nullptr) ::closedir(dir_);
}

std::optional<ListedEntry> FolderListing::next() {
  if (dir_ == nullptr) return std::nullopt;
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(dir_);
    if (item == nullptr) return std::nullopt;  // the end, or a read error that ends the listing
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // An entry deleted between readdir and this call fails here and is skipped.
    if (::fstatat(::dirfd(dir_), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    ListedEntry entry;
    entry.path = folder_ / name;
    if (S_ISDIR(st.st_mode)) {
      entry.type = ListedEntry::Type::Folder;
    } else if (S_ISLNK(st.st_mode)) {
      entry.type = ListedEntry::Type::Link;
    } else {
      // Only this branch sets a size, so folders and links keep 0 in folder_total.
      entry.byte_size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    // 1700000000 s and 5 ns become 1700000000000000005.
    entry.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return entry;
  }
}

std::optional<PlainFile> next_plain_file_entry(FolderListing& listing, const InUsePaths& in_use) {
  while (auto entry = listing.next()) {
    if (entry->type != ListedEntry::Type::Other) continue;
    // Paths are compared as spelled, so a file is protected only if it was registered under the
    // same folder spelling as this listing.
    if (in_use.contains(entry->path)) continue;
    return PlainFile{std::move(entry->path), entry->mtime_ns, entry->byte_size};
  }
  return std::nullopt;
}

Result<uint64_t, PlaybackError> folder_total(const fs::path& folder) {
  auto listing = TRY(FolderListing::open(folder));
  uint64_t total = 0;
  while (auto entry = listing.next()) total += entry->byte_size;
  return total;
}

Result<uint64_t, PlaybackError> make_room(const fs::path& folder, AssetRegistry& registry) {
  uint64_t total = TRY(folder_total(folder));
  if (total <= kConversionCacheCap) return total;
  const InUsePaths in_use = TRY(in_use_paths(registry));
  auto listing = TRY(FolderListing::open(folder));
  std::vector<PlainFile> files;
  while (auto file = next_plain_file_entry(listing, in_use)) files.push_back(std::move(*file));
  std::stable_sort(files.begin(), files.end(), [](const PlainFile& a, const PlainFile& b) {
    return a.mtime_ns < b.mtime_ns;
  });
  for (const PlainFile& file : files) {
    if (total <= kConversionCacheCap) break;
    // With a total of 2200000000, deleting a file of 100000000 leaves 2100000000, below the cap,
    // and the loop stops. The size comes from the second listing and may exceed what the first one
    // counted, so min keeps the unsigned total from wrapping.
    if (::unlink(file.path.c_str()) == 0) total -= std::min(total, file.byte_size);
  }
  if (total > kConversionCacheCap) return Err{PlaybackFault::TempSpace};
  return total;
}

}  // namespace corvale::commands::playback
