// What the kept lists of the commands (the media list's counts and marks,
// the works list's ordered ids) are checked against, and the key they are
// kept under.
//
//   const ListState now = list_state(storage, watches);  // before the read
//   ... if (still_holds(now, kept_token)) the kept answer stands ...
//
// A kept answer holds under the token it was read under, and under a later
// one when the list's column watches saw no commit since (0 watches: under
// that token alone). The key is the statement's text and its bound values,
// a value of over 1 KiB by its size and BLAKE3 digest, so that a kept entry
// holds no copy of a long bound list of ids.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "storage/column_watch.h"
#include "storage/statement.h"
#include "storage/storage.h"

namespace corvale::catalog {

// The catalogue token read before the read, the column watches' marks read
// after it, and the watches that see every column the list reads (0: the
// list is kept only while the token is unchanged).
struct ListState {
  storage::CatalogueToken token;
  storage::WatchMarks marks;
  uint32_t watches = 0;
  // The items the latest commits changed (catalog/list_members.h).
  std::shared_ptr<const storage::WatchState> changes;
};

// The token, then the marks.
ListState list_state(const storage::Storage& storage, uint32_t watches);

// Whether what was read under `kept` still holds in `now`.
bool still_holds(const ListState& now, storage::CatalogueToken kept);

// The key of a list's statement with its parameters.
std::string list_key(std::string_view sql, const storage::SqlParams& params);

}  // namespace corvale::catalog
