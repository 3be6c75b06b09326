// set_work_field: the user states the values of one descriptive field of a
// work by hand.
//
// Before any write, the names become entries (work_field_entries): at most
// the first 32 elements are looked at; each is cleaned (split at White_Space,
// the words joined by one space); an empty one is skipped, one of more than
// 64 code points refuses the command with NAME_TOO_LONG; its key is
// fold_name_key of the cleaned name, or for "language" the cleaned name in
// full lower case only (language keys keep their spaces); an element whose
// key an earlier entry has is dropped, so the first text wins. "circle"
// takes one entry at most (ONE_CIRCLE).
//
// The write step (write_work_field), one transaction: WORK_MISSING unless
// the work exists; every accepted row of the field whose key is no entry's
// is rejected and its effect undone, whatever its source; an emptied circle
// clears the work's organization; each entry is upserted as an accepted
// user row of confidence 10000 (an existing row of the key keeps its
// detail); the work's accepted evidence is applied again; every media item
// of the work gets a new revision. One time stamp for the whole step.
//
// set_work_field is the whole command's catalogue side: the field's text
// (INVALID_FIELD unless it names a field exactly), the entries (their
// refusals as coded errors), then the write step as one write transaction
// under the user's write budget (user_write.h), stamped by the clock inside
// it. It raises nothing and publishes nothing: after a success the caller
// raises the tag generation when the apply created a tag.
//
//   auto written = co_await set_work_field(storage, work_id, "genre", {"Rain"}, clock);
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "organize/evidence/evidence.h"
#include "organize/store/apply.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::organize {

inline constexpr std::string_view kInvalidField = "INVALID_FIELD";
inline constexpr std::string_view kNameTooLong = "NAME_TOO_LONG";
inline constexpr std::string_view kOneCircle = "ONE_CIRCLE";
inline constexpr std::string_view kWorkMissing = "WORK_MISSING";

// Elements of `names` looked at, and the longest cleaned name.
inline constexpr size_t kFieldNamesLooked = 32;
inline constexpr size_t kFieldNameMaxChars = 64;

struct FieldEntry {
  std::string value;  // the cleaned name
  std::string key;

  friend bool operator==(const FieldEntry&, const FieldEntry&) = default;
};

// The entries of `names` for `field`, or the code that refuses them
// (NAME_TOO_LONG, ONE_CIRCLE).
Result<std::vector<FieldEntry>, std::string_view> work_field_entries(
    organize::EvidenceField field, const std::vector<std::string>& names);

// The write step inside the caller's transaction, stamped `now_ms`. Tells
// whether the apply created a tag (the caller raises the tag generation
// once the transaction has committed).
Result<organize::ApplyOutcome, storage::StorageError> write_work_field(
    sqlite3* db, int64_t work_id, organize::EvidenceField field,
    const std::vector<FieldEntry>& entries, int64_t now_ms);

// `names` checked and written as the values of the field named `field`, in
// one write transaction, awaited without holding a connection.
asio::awaitable<Result<ApplyOutcome, storage::StorageError>> set_work_field(
    storage::Storage storage, int64_t work_id, std::string field, std::vector<std::string> names,
    std::shared_ptr<const Clock> clock);

}  // namespace corvale::organize
