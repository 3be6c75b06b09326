// The root listing behind the command `list_roots`: one entry per
// library_root row in ascending id order, with its place among the other
// roots computed from the folders at every call.
//
//   parent_id  the nearest other root whose folder contains or equals this
//              root's folder (most components; on a tie the later row)
//   depth      how many other roots contain or equal this root's folder
//   group_id   parent_root_id as stored (the group the root was added into)
//
//   auto entries = TRY(co_await list_roots(storage));
//   std::string json = json::to_json(entries);
//   // [{"id":1,"name":"A","available":true,"parent_id":null,"depth":0,"group_id":null}]
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::roots {

struct RootListEntry {
  int64_t id = 0;
  std::string name;
  bool available = false;
  std::optional<int64_t> parent_id;
  uint64_t depth = 0;
  std::optional<int64_t> group_id;
  friend bool operator==(const RootListEntry&, const RootListEntry&) = default;
};
CORVALE_JSON_RECORD(RootListEntry, "RootListEntry", CORVALE_FIELD(id), CORVALE_FIELD(name),
                    CORVALE_FIELD(available), CORVALE_FIELD(parent_id), CORVALE_FIELD(depth),
                    CORVALE_FIELD(group_id));

// One stored root as the listing reads it.
struct StoredRoot {
  int64_t id = 0;
  std::string name;
  bool available = false;
  std::string path;  // decoded native path
  std::optional<int64_t> group_id;
};

// Places each root among the others (pure; rows in id order).
std::vector<RootListEntry> place_roots(const std::vector<StoredRoot>& roots);

// Reads every root and places it. A row that cannot be read fails the whole
// listing; an undecodable path fails it with the path blob's error text.
Result<std::vector<RootListEntry>, storage::StorageError> list_root_entries(sqlite3* db);

// list_root_entries on a read lease (kListRootsLabel), awaited off the
// runtime on the catalogue's blocking pool.
asio::awaitable<Result<std::vector<RootListEntry>, storage::StorageError>> list_roots(
    storage::Storage storage);

}  // namespace corvale::roots
