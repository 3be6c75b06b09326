// The folder of converted videos: where a conversion's output lives, what it
// is named after, and how the folder is kept at or below its size cap.
//
//   const auto folder = conversion_folder(state.preview_cache_dir);   // <cache>/video-playback
//   const auto out = folder / conversion_output_name(source);        // "7-3-1048576-1700...mp4"
//   TRY(make_room(folder, registry));   // AssetLock, TempSpace, an I/O error text
//
// Only plain files are ever deleted: entries are examined with lstat, so a
// folder or a symbolic link in the conversion folder is never touched (nor
// followed), and files that a live registration serves stay. Sizes come
// from the listing's own metadata; no file is opened.
#pragma once  // Map: docs/architecture.md#commands

#include <dirent.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/playback/asset_registry.h"
#include "commands/playback/playback_errors.h"
#include "commands/playback/playback_source.h"

namespace corvale::commands::playback {

inline constexpr std::string_view kConversionFolderName = "video-playback";
// 2 GiB: above this total the oldest unused outputs are deleted.
inline constexpr uint64_t kConversionCacheCap = 2'147'483'648;

// The preview-cache folder joined with "video-playback".
std::filesystem::path conversion_folder(const std::filesystem::path& preview_cache_dir);

// "<file_id>-<revision>-<byte_size>-<mtime_ns>.mp4": a changed file (new
// revision, size or time) gets a new name.
std::string conversion_output_name(const PlaybackSource& source);

// The paths of the registry's entries that are still live now, in the form
// the registration used (conversion outputs: folder / output name, the same
// form a listing yields). AssetLock when the registry lock is poisoned;
// the lock is held only for the copy.
using InUsePaths = std::set<std::filesystem::path>;
Result<InUsePaths, PlaybackError> in_use_paths(AssetRegistry& registry);

// One entry of a folder listing, from lstat (a link is described, never
// followed).
struct ListedEntry {
  enum class Type { Folder, Link, Other };
  std::filesystem::path path;  // folder / name
  Type type = Type::Other;
  uint64_t byte_size = 0;
  int64_t mtime_ns = 0;  // last modification, since the Unix epoch
};

// A listing of one folder, read on demand. Entries whose metadata cannot
// be read are skipped; a read error of the listing itself ends it.
class FolderListing {
 public:
  // The folder's I/O error text when it cannot be opened.
  static Result<FolderListing, PlaybackError> open(const std::filesystem::path& folder);
  FolderListing(FolderListing&& other) noexcept;
  FolderListing& operator=(FolderListing&& other) noexcept;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;
  ~FolderListing();

  // The next readable entry ("." and ".." left out); none at the end.
  std::optional<ListedEntry> next();

 private:
  FolderListing(std::filesystem::path folder, DIR* dir) : folder_(std::move(folder)), dir_(dir) {}
  std::filesystem::path folder_;
  DIR* dir_ = nullptr;
};

// A file that eviction may delete.
struct PlainFile {
  std::filesystem::path path;
  int64_t mtime_ns = 0;
  uint64_t byte_size = 0;
};

// The listing's next entry that is neither a folder nor a symbolic link and
// whose path is not in `in_use`; none at the end of the listing.
std::optional<PlainFile> next_plain_file_entry(FolderListing& listing, const InUsePaths& in_use);

// The sum of the sizes of the folder's entries, nothing descended into:
// folders and symbolic links count 0. The I/O error's text when the folder
// cannot be listed.
Result<uint64_t, PlaybackError> folder_total(const std::filesystem::path& folder);

// Keeps the folder at or below the cap: when folder_total is above it,
// deletes the oldest plain files no live registration uses (by
// modification time, listing order among equals) until the total is at or
// below it, and returns the total left. A file that cannot be deleted is
// passed over. Errors: the listing's I/O error text, AssetLock, TempSpace
// ("video_temp_space") when nothing more can be evicted and the total is
// still above the cap.
Result<uint64_t, PlaybackError> make_room(const std::filesystem::path& folder,
                                          AssetRegistry& registry);

}  // namespace corvale::commands::playback
