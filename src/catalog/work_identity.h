// Work identity and media linking: ties media items to the work of a
// product code (creating the work and its circle when needed), records how
// the code was confirmed (levels only rise), and owns the small shared
// lookups: the work of a code, the circle of a name, cover-like file names.
//
// The writes run inside the caller's write transaction; on any error the
// caller rolls the whole transaction back. link_media_to_code_work also
// undoes its own writes before it returns an error.
#pragma once  // Map: docs/architecture.md#catalog

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "catalog/work_title.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

// How a code's link to its work was confirmed; only ever rises.
enum class ConfirmationLevel { kPath, kPathAndOcr, kUser };

// "path", "path_and_ocr" or "user", as stored in work_product_code.
std::string_view confirmation_level_text(ConfirmationLevel level);

// One media item of a link batch.
struct LinkEntry {
  std::optional<int64_t> track_number;  // role "track" only; at least 1
  std::string role;                     // "cover", "track" or "bonus"
  int64_t media_id = 0;
  // Role "track" only: the disc read from the file's folders; none keeps
  // the stored disc.
  std::optional<int64_t> disc_number = std::nullopt;
  // What the track number counts in (catalog::track_numbering_key: the
  // file's folder and format); a number may repeat across different keys.
  std::string numbering{};
};

// Most entries of one batch.
inline constexpr size_t kMaxLinkBatch = 128;

// Rule messages (after "invalid storage configuration: ").
inline constexpr std::string_view kInvalidIdentityBatch = "invalid work identity/batch";
inline constexpr std::string_view kInvalidCoverOrTrack = "invalid/duplicate cover or track";
inline constexpr std::string_view kNeedsAgreement =
    "work requires unambiguous path/OCR agreement or user confirmation";
inline constexpr std::string_view kConflictingEvidence =
    "media has absent/conflicting identity evidence";
inline constexpr std::string_view kMediaNotLinkable =
    "media missing, wrong kind, or already belongs to another work";

// Checks a batch: a whole strict code, 1 to 128 entries, a title, valid
// roles, track and disc numbers (at least 1, tracks only), no media id
// twice, no track number twice among the entries of one `numbering` key.
// Copies of a work in variant folders or on several discs share numbers;
// two files of one folder and format claiming one number contradict each
// other.
Result<void, storage::StorageError> validate_link_batch(std::string_view code,
                                                        std::string_view new_work_title,
                                                        std::span<const LinkEntry> entries);

// Links the entries to the code's work, creating it (titled
// `new_work_title`) when the code has none; applies the path title and circle
// where the title rules allow; records the code at `level`. For level
// path_and_ocr the code and every entry must have agreeing path and OCR
// evidence. Returns the work id.
Result<int64_t, storage::StorageError> link_media_to_code_work(
    sqlite3* tx, const Clock& clock, std::string_view code, std::string_view new_work_title,
    const std::optional<CleanedTitle>& path_title, std::span<const LinkEntry> entries,
    ConfirmationLevel level);

// The work of a code (its work_product_code row or a work with that
// rj_code; the lowest id when both exist), or none.
Result<std::optional<int64_t>, storage::StorageError> work_of_code(sqlite3* db,
                                                                   std::string_view code);

// The organization to use as the circle of `name` (ASCII case-insensitive,
// circles first, then the lowest id), created as a circle when none exists.
Result<int64_t, storage::StorageError> find_or_create_circle(sqlite3* tx, std::string_view name);

// Whether the path's file name reads as a cover image name (main, cover,
// folder, jacket..., ジャケット, パッケージ, 表紙).
bool is_cover_name(std::string_view path);

}  // namespace corvale::catalog
