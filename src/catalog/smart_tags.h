// The smart tags: the (at most 12) tags in use on the most works.
//
// A tag is in use on a media item when the user accepted it there and it
// lies outside the image taggers' namespaces (auto_tag_namespaces), or when
// it is a `transcript` tag that an active analysis run of one of the item's
// files found on that file's current revision, whatever the evidence's
// decision, and the user did not reject it on that item. Only items that
// belong to a work and have a present primary file are counted.
//
// Order: works, most first; then media items, most first; then tag id.
// Names are cut to their first 128 characters.
//
//   auto read = list_smart_tags(state.storage);   // one read lease
//   auto tags = co_await std::move(read);
#pragma once

#include <sqlite3.h>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

// The label of list_smart_tags' read lease.
inline constexpr char kSmartTagsLease[] = "corvale::commands::tags::list_smart_tags_db";

// Characters of a tag's display name the list keeps.
inline constexpr int kSmartTagNameChars = 128;

// Most tags the list holds.
inline constexpr int kSmartTagLimit = 12;

struct SmartTag {
  int64_t id = 0;
  std::string name;
  int64_t work_count = 0;
  int64_t media_count = 0;
  friend bool operator==(const SmartTag&, const SmartTag&) = default;
};
CORVALE_JSON_RECORD(SmartTag, "SmartTag", CORVALE_FIELD(id), CORVALE_FIELD(name),
                    CORVALE_FIELD(work_count), CORVALE_FIELD(media_count));

// The smart tags, read on `db` (a read connection the caller holds).
Result<std::vector<SmartTag>, storage::StorageError> list_smart_tags_db(sqlite3* db);

// The smart tags, read in one blocking task on one read lease labelled
// kSmartTagsLease; the lease ends with the read.
asio::awaitable<Result<std::vector<SmartTag>, storage::StorageError>> list_smart_tags(
    storage::Storage storage);

}  // namespace corvale::catalog
