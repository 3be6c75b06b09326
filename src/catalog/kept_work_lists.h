// Kept work lists: the ordered ids of every work of a filtered works list,
// kept while the catalogue is unchanged, so that paging through one list
// reads its membership and order once instead of counting it and walking it
// to the page's offset on every page.
//
//   const ListState now = list_state(storage, watches);  // before the read
//   FoundWorkList found = find_work_list(key, now);
//   if (found.ids && !found.changes) ... page = (*found.ids)[offset, offset+limit)
//   else if (found.ids) { read again the works found.changes names; merge; keep }
//   else { ids = read the whole list; keep_work_list(key, now.token, ids); }
//
// The key is the list statement's text and its bound values (a value of
// over 1 KiB by its size and BLAKE3 digest). An entry answers under the
// token it was read under, and under a later one when the list's column
// watches (storage/column_watch.h) saw no commit since; with no watches,
// under that token alone. When the watches saw commits that changed items'
// and works' own rows, credits and shelves alone (storage::ItemChangeLog),
// the kept list comes back with those items, the works they named, the
// works whose credits or shelf changed and the works whose rows changed, so
// that the caller reads only those works again. At most kKeptWorkLists
// lists holding at most kKeptWorkIds ids together are kept (the oldest go
// first); a longer list is not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/list_state.h"
#include "storage/column_watch.h"

namespace corvale::catalog {

// The organizer's groups read some sixty short lists a call besides the
// grid's; two million ids are 16 MB.
inline constexpr size_t kKeptWorkLists = 64;
inline constexpr size_t kKeptWorkIds = 2'000'000;

using WorkIds = std::shared_ptr<const std::vector<int64_t>>;

struct FoundWorkList {
  WorkIds ids;  // the kept ids in list order; null: none kept, or none that can be brought up to date
  // Set when the ids were read before commits that changed these items'
  // and works' own rows (and no other column the watches see).
  std::optional<storage::ChangedItems> changes;
};

// The kept list of `key` as it holds in `now`.
FoundWorkList find_work_list(const std::string& key, const ListState& now);

// Keeps the ids read under `token` (not when there are more than
// kKeptWorkIds).
void keep_work_list(const std::string& key, storage::CatalogueToken token, WorkIds ids);

}  // namespace corvale::catalog
