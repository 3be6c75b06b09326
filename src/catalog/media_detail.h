// Media detail: what the media viewer shows about one item. Its media row
// with effective tags and tag suggestions (at most 256 together), its
// primary file's name, state and MIME type, its work's title, lowest product
// code and cover item, its track number and the kind of its active
// transcript ("file" for a sidecar subtitle, "ai" for speech recognition).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/browse_rows.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

inline constexpr size_t kDetailTagLimit = 256;

struct MediaDetail {
  records::MediaRow media;
  std::string file_name;
  std::string file_state;
  std::optional<std::string> mime;
  std::optional<std::string> work_title;
  std::optional<std::string> product_code;
  std::optional<int64_t> cover_id;
  std::optional<int64_t> track_number;
  std::optional<std::string> subtitle_source;
  friend bool operator==(const MediaDetail&, const MediaDetail&) = default;
};

// {"media":{...},"file_name":..,"file_state":..,"mime":..,"work_title":..,
//  "product_code":..,"cover_id":..,"track_number":..,"subtitle_source":..}
std::string write_media_detail(const MediaDetail& detail);

// "file" for a processor id that begins with "sidecar:", else "ai".
std::string_view subtitle_source_kind(std::string_view processor_id);

// The detail read on the caller's connection. An unknown id, and an item
// without a primary file, give the no-row error (the command's
// "MEDIA_MISSING").
Result<MediaDetail, storage::StorageError> read_media_detail(sqlite3* db, int64_t media_id);

// read_media_detail on a leased read connection, in a blocking task.
Result<MediaDetail, storage::StorageError> get_media_db(const storage::Storage& storage,
                                                        int64_t media_id);

}  // namespace corvale::catalog
