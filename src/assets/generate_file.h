// The work of one claimed generate job on its file, and the two small steps
// it writes generated files with.
//
//   std::atomic<bool> stop{false};
//   GenerateOutcome outcome = TRY(generate_one_file(cache_dir, claim, claim.kind, claim.options, stop));
//   std::string key = generated_file_name("sprite", 12, 3, "jpg");  // generated/sprite-12-3-v1.jpg
//   int64_t n = TRY(write_file_atomically(cache_dir / key, bytes));
//
// generate_one_file, in order; the first failure is the result (files
// already written stay; the outcome is dropped), its kind as
// generate_failure.h lists it:
//   1. the file's stamp (scan::stat_file_stamp; its ScanError's display text);
//   2. a size or modification time other than the claim's: "FILE_CHANGED.rescan",
//      before any byte is read;
//   3. `oshash`: the fingerprint "oshash-v1" (oshash_file's text on failure);
//   4. kind "image": the picture's format from its first bytes (the extension
//      as a fallback) and its header under the decoder limits (16,384 x
//      16,384, 192 MiB); a side of 0 is "image_too_large"; more than 2^25
//      pixels gives the header's size and nothing else; otherwise the picture
//      is decoded and turned as its EXIF orientation says (also without
//      `phash`, so the facts hold the upright size) and, with `phash`, hashed
//      ("phash-image-v1", image_phash);
//   5. any other kind (video): probe_video_facts (its text); no video codec
//      is "video_unreadable", no duration "video_duration_unreadable",
//      whatever the options; `sprites`: the sprite sheet and its WebVTT
//      index written as generated/sprite-<file>-<revision>-v1.jpg and .vtt
//      (assets "sprite_jpg" and "sprite_vtt", ref_id 0, the SpriteMeta JSON,
//      the bytes written); `phash`: "phash-video-v1" from the sheet's frames
//      or, without a sheet, from the 25 hash frames (no usable frame: no
//      fingerprint, no error); the facts as probed;
//   6. the stamp again (scan::ensure_file_unchanged): any difference or
//      failure is "FILE_CHANGED.during".
// The stop flag is read only by the sprite sheet. Touches no catalogue row.
//
// write_file_atomically creates the target's missing parent folders, writes
// the bytes to "<32 hex digits of a v4 UUID>.partial" in the target's folder
// (created exclusively, no link followed), syncs it, renames it over the
// target and syncs the folder. The temporary file is removed when the write
// or the rename fails. The error is the system's text naming the path.
#pragma once  // Map: docs/architecture.md#assets

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/generate_failure.h"
#include "assets/media_probe.h"
#include "assets/video_frames.h"
#include "base/result.h"
#include "jobs/generate/generate_claim.h"
#include "jobs/generate/generate_options.h"

namespace corvale::assets {

inline constexpr std::string_view kFileChangedRescan = "FILE_CHANGED.rescan";
inline constexpr std::string_view kFileChangedDuring = "FILE_CHANGED.during";
inline constexpr std::string_view kImageTooLarge = "image_too_large";
inline constexpr std::string_view kVideoUnreadable = "video_unreadable";
inline constexpr std::string_view kVideoDurationUnreadable = "video_duration_unreadable";
// Pictures with more pixels than this are measured, not decoded.
inline constexpr uint64_t kPhashPixelLimit = uint64_t{1} << 25;

// One future generated_asset row.
struct GeneratedAssetEntry {
  std::string cache_key;  // relative to the cache folder (generated_file_name)
  std::string meta_json;
  std::string kind;  // "sprite_jpg" or "sprite_vtt"
  int64_t ref_id = 0;
  int64_t byte_size = 0;
  friend bool operator==(const GeneratedAssetEntry&, const GeneratedAssetEntry&) = default;
};

// One future fingerprint row: the 64-bit value as 8 bytes, most significant
// first (fingerprint_digest).
struct FingerprintEntry {
  std::string algorithm;  // "oshash-v1", "phash-image-v1" or "phash-video-v1"
  std::string digest;
  friend bool operator==(const FingerprintEntry&, const FingerprintEntry&) = default;
};

struct GenerateOutcome {
  std::optional<VideoFacts> facts;
  std::vector<GeneratedAssetEntry> assets;          // in the order written
  std::vector<FingerprintEntry> fingerprints;       // in the order computed
  friend bool operator==(const GenerateOutcome&, const GenerateOutcome&) = default;
};

// The outside tools the video steps use; tests replace them.
struct GenerateTools {
  std::function<Result<VideoFacts, GenerateFailure>(const std::string& path)> probe;
  VideoFrameTools frames;
};

// ffprobe and the native frame tools.
GenerateTools native_generate_tools();

// "generated/<word>-<file id>-<revision>-v1.<extension>".
std::string generated_file_name(std::string_view word, int64_t file_id, int64_t revision,
                                std::string_view extension);

// The number of bytes written (see above).
Result<int64_t, std::string> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view bytes);

Result<GenerateOutcome, GenerateFailure> generate_one_file(const std::filesystem::path& cache_dir,
                                                           const jobs::GenerateClaim& claim,
                                                           const std::string& kind,
                                                           const jobs::GenerateOptions& options,
                                                           const std::atomic<bool>& stop,
                                                           const GenerateTools& tools);

}  // namespace corvale::assets
