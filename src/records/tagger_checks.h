// The image tagger's pure checks and its configuration digest. None of them
// touches a file; the vision supervisor runs them in the desktop process
// before it starts a worker, and the tagger engine runs them again when it
// loads.
//
//   check_model_manifest(config)  Dummy: delay at most 60000 ms, then its tags
//       pass check_result_tags. Onnx: both SHA-256 fields are 64 hexadecimal
//       characters (either case), revision and licence are not empty, then
//       check_thresholds. The first broken rule decides.
//   check_thresholds(t)  default, then every category value, then every tag
//       value is at most 10000 basis points.
//   check_result_tags(tags)  at most 4096 entries; each name 1..256 bytes of
//       well-formed UTF-8 without control characters (U+0000..U+001F,
//       U+007F..U+009F), not repeating an earlier name (exact bytes); each
//       confidence at most 10000.
//   vision_config_digest(config)  64 lower-case hexadecimal characters of
//       BLAKE3 over the two-element JSON array
//       [<write_tagger_config text>,"video-frames-0.1-0.5-0.9-max-ffmpeg9-coreml-mlprogram-v3"];
//       fails only when the configuration cannot be written (a path that is
//       not UTF-8).
//
// Every failure of the checks is InvalidModelConfiguration with one of the
// fixed texts below.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "records/inference_error.h"
#include "records/tagger_config.h"

namespace corvale::records {

inline constexpr uint64_t kMaxDummyDelayMs = 60'000;
inline constexpr size_t kMaxResultTags = 4096;
inline constexpr size_t kMaxTagNameBytes = 256;
inline constexpr uint32_t kMaxBasisPoints = 10'000;
inline constexpr std::string_view kVisionRecipe =
    "video-frames-0.1-0.5-0.9-max-ffmpeg9-coreml-mlprogram-v3";

inline constexpr std::string_view kTestDelayTooLong = "test delay exceeds 60s";
inline constexpr std::string_view kBadSha256Field = "SHA-256 must contain 64 hex characters";
inline constexpr std::string_view kMissingProvenance = "model revision and license required";
inline constexpr std::string_view kBadThreshold = "threshold must be 0..=10000 basis points";
inline constexpr std::string_view kTooManyResultTags = "too many result tags";
inline constexpr std::string_view kBadResultTag = "invalid or duplicate result tag";

// A result tag: (name, confidence in basis points).
using ResultTag = std::pair<std::string, uint32_t>;

Result<void, InferenceError> check_model_manifest(const TaggerConfig& config);
Result<void, InferenceError> check_thresholds(const Thresholds& thresholds);
Result<void, InferenceError> check_result_tags(std::span<const ResultTag> tags);
Result<std::string, Error> vision_config_digest(const TaggerConfig& config);

// True for a name of 1..256 bytes of well-formed UTF-8 without a control
// character (the per-name rule of check_result_tags).
bool is_valid_tag_name(std::string_view name);

// True for exactly 64 characters of 0-9, a-f, A-F.
bool is_sha256_hex(std::string_view text);

}  // namespace corvale::records
