// What the catalogue says about the subtitle queue's pace: whether a
// library-wide request is active, whether only it remains (nothing served
// ahead of it is unfinished), and the names of the first three roots of
// "subtitles.intake" that still exist.
//
//   PaceFacts facts = TRY(co_await pace_db(storage));
#pragma once

#include <asio/awaitable.hpp>

#include <string>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::translation::requests {

// What the catalogue says about the queue's pace.
struct PaceFacts {
  bool library_wide = false;
  bool background_only = false;
  std::vector<std::string> recent;
  friend bool operator==(const PaceFacts&, const PaceFacts&) = default;
};

// The three reads on one connection.
Result<PaceFacts, storage::StorageError> read_pace_facts(sqlite3* db);

// read_pace_facts as a blocking task on a read lease labelled
// "corvale::commands::translation::pace_db".
asio::awaitable<Result<PaceFacts, storage::StorageError>> pace_db(storage::Storage storage);

}  // namespace corvale::translation::requests
