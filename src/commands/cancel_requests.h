// Withdrawing subtitle requests: the body of the command cancel_prepare
// (hiding works calls it too, with the works it is about to hide).
//
// With `library` set only the library-wide requests go: every item waiting
// under the bulk stamp with subtitle_wanted 1, except the focus item, the
// rest of the focus item's work and finished items; then the stamp is
// deleted. No stored stamp: nothing changes and nobody is woken.
//
// Otherwise the scope's requested, unfinished items are withdrawn (a scope
// of the whole library deletes the bulk stamp first). A scope naming exactly
// one media item (media_id) or exactly one work (work_ids of one id) first
// reads the requests it withdraws and remembers them for the undo
// (withdrawn_requests.h); a withdrawn focus clears the focus.
//
// Writes are passes of at most 500 rows, each one 50 ms write transaction;
// a withdrawn request keeps its time. Afterwards both job syncs run (their
// failures dropped) and the media runner, then the translation runner, are
// woken; the runner's change flag is not set.
//
//   uint64_t withdrawn = TRY(co_await cancel_subtitle_requests(state, scope, steps));
//
// Errors: "INVALID_WORKS" for a bad work list (nothing changed);
// "STORAGE_ERROR: ..." for a failed read or pass (earlier passes stay;
// nothing is remembered, no focus change, sync or wake follows).
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/subtitle_steps.h"
#include "storage/storage_error.h"
#include "translation/requests/queue_rows.h"
#include "translation/requests/subtitle_scope.h"
#include "translation/requests/withdrawn_requests.h"

struct sqlite3;

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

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

// The undo key of a scope as the interface sent it: media_id, else a
// work_ids list of exactly one entry; else none.
std::optional<requests::RestoreKey> restore_key_of(const requests::PrepareScope& scope);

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

asio::awaitable<Result<uint64_t, CommandError>> cancel_subtitle_requests(
    DesktopState state, requests::PrepareScope scope, SubtitleSteps steps);

}  // namespace corvale::commands::translation
