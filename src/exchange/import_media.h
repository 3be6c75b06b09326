// Applying imported scenes and images: finding the media item a record
// stands for, and merging the record's facts into it. One write-transaction
// body a batch, like the people, studios and tags batches
// (import_batches.h): it runs on the caller's open write transaction, never
// commits or rolls back, and its first error ends it.
//
// A record finds its media item, among items of the list's kind only
// ("video" for scenes, "image" for images), by the first evidence that
// names one:
//   1. per listed path, in order: a file entry (primary or not) whose root
//      path, the separator and its relative path are the path's blob byte
//      for byte (or whose root path directly followed by the relative path
//      is: a root stored with a trailing separator); else the path's name
//      (its last component, "\" and "/" both separating, trailing ones
//      ignored; none for "", a bare root or "..") when exactly one primary
//      file of the kind bears it, case-sensitive;
//   2. per fingerprint, in order: "phash" (the kind's phash algorithm),
//      "oshash" or "md5" with hexadecimal digits of either case, at the
//      current revision of a primary file; any other type, an odd length or
//      a non-hex digit skips the fingerprint.
// A record found by nothing is unmatched and writes nothing.
//
// The merge only adds: a trimmed, non-empty title replaces the title; url,
// details, a YYYY-MM-DD date of digits and a rating of 0..100 replace when
// present; organized can only switch on; play counts and durations keep the
// larger; a usable resume time replaces; performers, tags (re-accepted when
// rejected) and markers not within 500 ms of an existing one are added.
// Every applied record raises the item's revision by one and sets its
// updated time. Outside values reach SQL only as bound parameters.
//
//   auto outcome = TRY(import_media_batch(db, std::move(batch), kVideoKind));
//   ...after the commit: if (outcome.tag_created) storage::raise_tag_generation();
#pragma once  // Map: docs/architecture.md#exchange

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "exchange/exchange_format.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::exchange {

inline constexpr std::string_view kVideoKind = "video";
inline constexpr std::string_view kImageKind = "image";

// The name a listed path is matched by: its last component, where "\" and
// "/" both separate and trailing separators are ignored; none for an empty
// path, a bare root ("/", "C:\", "C:") or a last component "..".
std::optional<std::string_view> exchanged_file_name(std::string_view path);

// The bytes of a hexadecimal text (either case, high digit first); none for
// an odd length or a character that is no hex digit. "" gives "".
std::optional<std::string> decode_hex_digest(std::string_view hex);

// Milliseconds of a count of seconds: times 1000, the fraction cut toward
// zero, saturated at the 64-bit range; not-a-number gives 0.
int64_t seconds_to_ms(double seconds);

// The media item of `kind` that `record` stands for, or none. Only reads.
Result<std::optional<int64_t>, storage::StorageError> match_exchanged_media(sqlite3* db,
                                                                            const SceneJson& record,
                                                                            std::string_view kind);

// Merges `record` into media item `media_id`. Answers whether a tag row was
// created (the caller raises the tag generation after its commit).
Result<bool, storage::StorageError> apply_exchanged_media(sqlite3* db, int64_t media_id,
                                                          const SceneJson& record);

struct MediaBatchOutcome {
  int64_t matched = 0;    // records applied
  int64_t unmatched = 0;  // records that found no media item
  bool tag_created = false;
  std::vector<int64_t> applied_ids;  // the media items applied, in order
  std::vector<size_t> repeated;      // places of records skipped as repeats
  friend bool operator==(const MediaBatchOutcome&, const MediaBatchOutcome&) = default;
};

// Each record in order: matched and applied, or counted unmatched. A record
// that finds a media item an earlier record of the batch applied, or one
// of `earlier` (the items earlier batches of the import applied), is
// skipped and its place listed in `repeated`: one item takes the facts of
// one record, not the last of several.
Result<MediaBatchOutcome, storage::StorageError> import_media_batch(
    sqlite3* db, std::vector<SceneJson> batch, std::string_view kind,
    const std::set<int64_t>* earlier = nullptr);

}  // namespace corvale::exchange
