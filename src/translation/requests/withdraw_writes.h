// The withdrawal writes of the subtitle queue: the predicates of the
// requests a cancel withdraws, and the write bodies of one pass over a scope
// or over the library-wide request. A pass withdraws at most 500 requests;
// a withdrawn request keeps its time (subtitle_wanted goes to 0).
//
//   auto pass = TRY(withdraw_scope_pass(db, withdraw_scope_predicate(filter), filter.params,
//                                       focus, /*read_rows=*/true));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/storage_error.h"
#include "translation/requests/queue_rows.h"
#include "translation/requests/subtitle_scope.h"

struct sqlite3;

namespace corvale::translation::requests {

// Rows one withdrawal statement changes at most.
inline constexpr uint64_t kWithdrawRowLimit = 500;

// The requested, unfinished items of `filter`; the filter's parameter is ?1.
std::string withdraw_scope_predicate(const requests::ScopeFilter& filter);

// The library-wide requests to withdraw: subtitle_wanted 1 at the stamp ?1,
// not the focus ?2 (0: none), not of the focus item's work, not finished.
std::string withdraw_bulk_predicate();

// "SELECT EXISTS(...)" of `predicate` and the item bound after the
// predicate's `params` parameters (so "?2" after one, "?1" after none).
std::string focus_hit_sql(const std::string& predicate, size_t params);

// What one scope pass did.
struct ScopePass {
  uint64_t changed = 0;
  bool focus_hit = false;
  std::vector<requests::WantedRow> rows;  // read in a keyed first pass only
};

// Write body of one scope pass, in this order: with `read_rows` every
// matching request is read (no limit); with a focus, whether it matches;
// then at most 500 matching requests are withdrawn.
Result<ScopePass, storage::StorageError> withdraw_scope_pass(sqlite3* db,
                                                             const std::string& predicate,
                                                             std::span<const int64_t> params,
                                                             std::optional<int64_t> focus,
                                                             bool read_rows);

// Write body of one library-wide pass: withdraws at most 500 requests of
// withdraw_bulk_predicate. Gives the rows changed.
Result<uint64_t, storage::StorageError> withdraw_bulk_pass(sqlite3* db, int64_t stamp,
                                                           int64_t focus);

}  // namespace corvale::translation::requests
