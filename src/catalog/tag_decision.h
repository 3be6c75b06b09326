// The user's decision on one tag of one media item, guarded by the item's
// revision.
//
// One write transaction, in this order: ids below 1 are INVALID_ID; an item
// that does not exist is MEDIA_MISSING (the no-row failure); an
// `expected_revision` that differs from the item's is REVISION_CONFLICT;
// then the decision is inserted or overwritten (one row per item and tag)
// and the item's `revision` raised by one. A tag that does not exist fails
// on the catalogue's foreign key. Any failure rolls everything back.
//
// decide_tag raises nothing: after its commit, and only then, the caller
// raises the tag generation (storage/tag_generation.h) by one, so that a
// cache that reads the new value also reads the new decision.
//
//   auto decided = co_await decide_tag(state.storage, {media, tag, true, revision}, state.clock);
//   if (decided) storage::raise_tag_generation();
#pragma once  // Map: docs/architecture.md#catalog

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::catalog {

// The codes of the decision's own refusals.
inline constexpr std::string_view kTagDecisionInvalidId = "INVALID_ID";
inline constexpr std::string_view kRevisionConflict = "REVISION_CONFLICT";

struct TagDecision {
  int64_t media_id = 0;
  int64_t tag_id = 0;
  bool accepted = false;
  // None: no revision check.
  std::optional<int64_t> expected_revision;
};

// The decision's statements inside the caller's transaction; `clock` stamps
// the decision and the item.
Result<void, storage::StorageError> write_tag_decision(sqlite3* db, const TagDecision& decision,
                                                       const Clock& clock);

// write_tag_decision as one write transaction.
asio::awaitable<Result<void, storage::StorageError>> decide_tag(storage::Storage storage,
                                                                TagDecision decision,
                                                                std::shared_ptr<const Clock> clock);

}  // namespace corvale::catalog
