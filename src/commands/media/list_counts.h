// List counts: the count of a filtered media list within its snapshot bound,
// kept while the catalogue is unchanged, so that paging through one list
// counts it once instead of once per page.
//
//   const ListState now = list_state(storage, sql.listing_watches);  // before the read
//   if (auto n = find_list_count(key, now)) ... else keep_list_count(key, now.token, counted);
//
// The key is the count statement's text and its bound values (a value of
// over 1 KiB by its size and BLAKE3 digest); an entry
// answers under the token it was counted under, and under a later one when
// the list's column watches saw no commit since (a list that reads only
// watched columns, FilterSql::listing_watches). At most kListCountEntries
// are kept (the oldest goes first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "storage/statement.h"
#include "storage/storage.h"

namespace corvale::commands {

inline constexpr size_t kListCountEntries = 64;

// What a kept count or mark of a list is checked against: the catalogue
// token read before the read, the column watches' marks read after it, and
// the watches that see every column the list reads (0: the list is kept
// only while the token is unchanged).
struct ListState {
  storage::CatalogueToken token;
  storage::WatchMarks marks;
  uint32_t watches = 0;
  // The items the latest commits changed (commands/media/list_members.h).
  std::shared_ptr<const storage::WatchState> changes;
};

// The token, then the marks.
ListState list_state(const storage::Storage& storage, uint32_t watches);

// Whether what was read under `kept` still holds in `now`.
bool still_holds(const ListState& now, storage::CatalogueToken kept);

// The key of a count statement with its parameters.
std::string list_count_key(std::string_view sql, const storage::SqlParams& params);

std::optional<uint64_t> find_list_count(const std::string& key, const ListState& now);
void keep_list_count(const std::string& key, storage::CatalogueToken token, uint64_t count);

}  // namespace corvale::commands
