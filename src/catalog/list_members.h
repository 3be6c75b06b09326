// List members: for a filtered media list, the (created_ms, id) keys of
// every item it lists, without a snapshot bound, kept under the catalogue
// token they were read under. After commits that changed only some items'
// own rows (storage::ItemChangeLog), only those items are read again, so a
// list counts itself after an item is added, changed or removed by testing
// that item alone; a count within any bound is a search of the keys.
//
//   ReadSnapshot begun, a read made in it, then:
//   uint64_t n = TRY(count_members(db, lists, now, upper_created, upper_id));
//
// The log of changed items is read after the snapshot began: a commit the
// snapshot sees is in the log (it is logged before it commits), so the kept
// keys come out as the snapshot sees the list. Items changed by commits the
// snapshot does not see are read as it sees them, which the next read
// corrects. At most kListMemberEntries lists and kListMemberKeys keys in
// all are kept (the oldest list goes first).
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "catalog/list_counts.h"
#include "storage/statement.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

inline constexpr size_t kListMemberEntries = 32;
inline constexpr size_t kListMemberKeys = 1'000'000;  // 16 bytes each
// Most changed items read again one by one; more are read as a whole list.
inline constexpr size_t kMaxItemsReadAgain = 2048;

// The two statements of one list, with the parameters they share.
struct MemberLists {
  // Selects m.created_ms and m.id of every item of the list; its text and
  // parameters are also the key of the kept keys.
  std::string all_sql;
  // The same of the items among some ids: a condition that starts with
  // " AND m.id IN (" is appended, with the ids written as integers.
  std::string some_sql;
  storage::SqlParams params;
};

// The count of the list's items whose (created_ms, id) is at most the bound.
// `now.changes` must be set and `now.watches` not 0.
Result<uint64_t, storage::StorageError> count_members(sqlite3* db, const MemberLists& lists,
                                                      const ListState& now, int64_t upper_created,
                                                      int64_t upper_id);

}  // namespace corvale::catalog
