// What a subtitle pack needs of the catalogue beyond the project's lines:
// the work's voice actors and the present primary file of each of its
// media items.
//
//   auto data = co_await studio::pack(storage, summary.work_id);
//   data->files.at(media_id).path   // "/library/Work/01.flac"
#pragma once

#include <sqlite3.h>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::studio {

struct PackTrackFile {
  std::string path;  // the root's native path joined with the relative path
  int64_t byte_size = 0;
  std::optional<int64_t> duration_ms;
  friend bool operator==(const PackTrackFile&, const PackTrackFile&) = default;
};

struct PackData {
  std::vector<std::string> voice_actors;  // by name, duplicates kept
  std::map<int64_t, PackTrackFile> files;  // by media id
  friend bool operator==(const PackData&, const PackData&) = default;
};

// The pack data of work `work_id` on the caller's connection. A stored
// path that does not decode fails the read with the decoder's scan error as
// a storage error ("invalid scan configuration: invalid UTF-16 path BLOB"); of two present primary
// files of one media item the later row wins.
Result<PackData, storage::StorageError> read_pack_data(sqlite3* db, int64_t work_id);

// read_pack_data on a read lease labelled "corvale::studio::pack".
asio::awaitable<Result<PackData, storage::StorageError>> pack(storage::Storage storage,
                                                              int64_t work_id);

}  // namespace corvale::studio
