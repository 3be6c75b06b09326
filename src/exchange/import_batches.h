// Applying imported people, studios and tags: one write-transaction body a
// batch of records. Existing rows only gain (aliases, a first parent, tag
// aliases and parent edges); nothing is renamed or deleted. Names go through
// the catalogue's name lookups (catalog_ext/name_lookups.h), so a record
// finds the row any other part of the program would find for its name.
//
// Each body runs on the caller's open write transaction and never commits
// or rolls back; the first error ends it, and the caller's transaction then
// rolls the whole batch back. Records whose name is empty after trimming
// are skipped and not counted. Later records of a batch see the rows made
// by earlier ones.
//
//   auto n = TRY(import_performer_batch(db, std::move(batch)));
//   auto tags = TRY(import_tag_batch(db, std::move(tag_batch)));
//   ...after the commit: if (tags.tag_created) storage::raise_tag_generation();
#pragma once  // Map: docs/architecture.md#exchange

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "exchange/exchange_format.h"
#include "exchange/import_checks.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::exchange {


// Each record: the person by its name (created when none is found), then
// its trimmed, non-empty aliases (the first kMaxImportedAliases) appended
// to the stored list unless equal ignoring ASCII case to one already there
// (stored or just appended) or to the record's untrimmed name. A stored
// list that is not a JSON array of strings counts as empty. The list is
// written back only when it grew. Answers the records applied.
Result<int64_t, storage::StorageError> import_performer_batch(sqlite3* db,
                                                              std::vector<PerformerJson> batch);

// Each record: the studio by its name (an organization of any kind, else a
// new studio); then its parent, unless absent, empty, equal to the name
// ignoring ASCII case, or the studio itself, found or created the same way
// and set only where the studio has no parent yet and the studio is not
// already above the parent (which would make the two each other's
// ancestors): such a parent is left out and the record's place in the
// batch listed; so is a parent that is the studio itself.
struct StudioBatchOutcome {
  int64_t applied = 0;
  std::vector<size_t> cyclic_parents;  // places in the batch
  std::vector<size_t> own_parents;     // places in the batch
  friend bool operator==(const StudioBatchOutcome&, const StudioBatchOutcome&) = default;
};
Result<StudioBatchOutcome, storage::StorageError> import_studio_batch(sqlite3* db,
                                                                      std::vector<StudioJson> batch);

struct TagBatchOutcome {
  int64_t applied = 0;
  // A tag row was created (for a record or for a parent): the caller raises
  // the tag generation after its commit.
  bool tag_created = false;
  // Parents left out: the place of the record in the batch and why.
  std::vector<std::pair<size_t, std::string>> left_out_parents;
  friend bool operator==(const TagBatchOutcome&, const TagBatchOutcome&) = default;
};

// Each record: the user tag of its name; its aliases (trimmed, non-empty)
// stored folded by SQLite lower() in the tag's namespace, an alias already
// taken there left alone; its parents as user tags linked above it, a
// self-parent skipped and a failed link (a cycle above all) left out while
// the batch goes on, each listed in `left_out_parents`.
Result<TagBatchOutcome, storage::StorageError> import_tag_batch(sqlite3* db,
                                                                std::vector<TagJson> batch);

}  // namespace corvale::exchange
