#include "records/media_filter.h"

#include "base/hash.h"
#include "records/value_read.h"

namespace corvale::records {

namespace {
constexpr size_t kFilterFields = 17;
// The array form must reach `tag_id`, the last of the leading fields that
// have no default there.
constexpr size_t kFilterMinArray = 5;
}  // namespace

Result<MediaFilter, json::JsonError> read_media_filter(const json::Value& filter) {
  if (const json::Value::Array* values = filter.as_array();
      values != nullptr && values->size() < kFilterMinArray) {
    return Err{json::JsonError{"invalid length " + std::to_string(values->size()) +
                               ", expected struct MediaFilter with " +
                               std::to_string(kFilterFields) + " elements"}};
  }
  return read_from_value<MediaFilter>(filter);
}

std::string write_media_filter(const MediaFilter& filter) { return json::to_json(filter); }

std::string media_filter_digest(const MediaFilter& filter) {
  return blake3_hex(write_media_filter(filter));
}

Result<Cursor, json::JsonError> parse_cursor(const json::Value& cursor) {
  return read_from_value<Cursor>(cursor);
}

std::string write_cursor(const Cursor& cursor) { return json::to_json(cursor); }

void write_cursor_field(json::Writer& w, std::string_view key,
                        const std::optional<Cursor>& cursor) {
  w.key(key);
  json::write(w, cursor);
}

void write_snapshot_field(json::Writer& w, const Cursor& snapshot) {
  w.key("snapshot");
  json::write(w, snapshot);
}

}  // namespace corvale::records
