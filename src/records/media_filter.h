// The list filter of the browsing commands (MediaFilter) and the keyset
// paging cursor of the media list (Cursor). The filter's written bytes are
// hashed into every cursor's `filter_digest`: any change to write_media_filter
// makes every stored cursor stale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"

namespace corvale::records {

struct MediaFilter {
  std::optional<std::vector<int64_t>> semantic_ids;
  std::string query;
  std::optional<int64_t> root_id;
  std::optional<std::string> kind;
  std::optional<int64_t> tag_id;
  bool favorite = false;
  bool needs_review = false;
  bool subtitle_ready = false;
  bool duplicates = false;
  std::optional<int64_t> person_id;
  std::optional<int64_t> circle_id;
  std::optional<int64_t> shelf_id;
  std::optional<std::string> missing;
  std::optional<std::string> person_role;
  std::optional<std::string> work_type;
  std::optional<bool> all_ages_only;
  std::optional<std::string> sort;
  friend bool operator==(const MediaFilter&, const MediaFilter&) = default;
};
CORVALE_JSON_RECORD(MediaFilter, "MediaFilter", CORVALE_FIELD(semantic_ids),
                    CORVALE_FIELD(query).or_default(), CORVALE_FIELD(root_id), CORVALE_FIELD(kind),
                    CORVALE_FIELD(tag_id), CORVALE_FIELD(favorite).or_default(),
                    CORVALE_FIELD(needs_review).or_default(),
                    CORVALE_FIELD(subtitle_ready).or_default(),
                    CORVALE_FIELD(duplicates).or_default(), CORVALE_FIELD(person_id).or_default(),
                    CORVALE_FIELD(circle_id).or_default(), CORVALE_FIELD(shelf_id).or_default(),
                    CORVALE_FIELD(missing).or_default(), CORVALE_FIELD(person_role).or_default(),
                    CORVALE_FIELD(work_type).or_default(),
                    CORVALE_FIELD(all_ages_only).or_default(), CORVALE_FIELD(sort).or_default());

// Reads the command argument `filter`: an object (every key optional) or an
// array of 5 to 17 values in field order.
Result<MediaFilter, json::JsonError> read_media_filter(const json::Value& filter);
// The compact bytes that the filter digest is computed over.
std::string write_media_filter(const MediaFilter& filter);
// BLAKE3 of write_media_filter's bytes, 64 lower-case hex digits.
std::string media_filter_digest(const MediaFilter& filter);

struct Cursor {
  int64_t created_ms = 0;
  int64_t id = 0;
  std::string direction;
  uint64_t index = 0;
  int64_t upper_created_ms = 0;
  int64_t upper_id = 0;
  std::string filter_digest;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};
CORVALE_JSON_RECORD(Cursor, "Cursor", CORVALE_FIELD(created_ms), CORVALE_FIELD(id),
                    CORVALE_FIELD(direction), CORVALE_FIELD(index), CORVALE_FIELD(upper_created_ms),
                    CORVALE_FIELD(upper_id), CORVALE_FIELD(filter_digest));

Result<Cursor, json::JsonError> parse_cursor(const json::Value& cursor);
std::string write_cursor(const Cursor& cursor);
// Writes `key` (`next_cursor` or `prev_cursor`) with the cursor or null.
void write_cursor_field(json::Writer& w, std::string_view key, const std::optional<Cursor>& cursor);
// Writes the member `snapshot` with the cursor.
void write_snapshot_field(json::Writer& w, const Cursor& snapshot);

}  // namespace corvale::records
