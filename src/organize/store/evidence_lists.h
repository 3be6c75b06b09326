// The two reads that show the evidence store to the user: every row of one
// work, and the open suggestions across all works, strongest first. Each
// runs one query as one task of the catalogue's blocking pool, on a read
// lease labelled with its qualified name ("corvale::organize::analyze::
// list_evidence", "corvale::organize::analyze::suggestions"); a failing
// lease, statement or column (a NULL included) fails the whole read, never
// a partial list. Nothing is written.
//
//   auto read = analyze::list_evidence(storage, work_id);
//   auto rows = co_await std::move(read);
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::organize::analyze {

// One work_evidence row as the interface shows it (the value key is not
// shown), fields in the order the interface receives them.
struct EvidenceRow {
  int64_t id = 0;
  std::string field;
  std::string value;
  std::string source;
  int64_t confidence_bp = 0;
  std::string status;
  std::string detail;

  friend bool operator==(const EvidenceRow&, const EvidenceRow&) = default;
};

// An open suggestion with the work it belongs to.
struct SuggestionRow {
  EvidenceRow evidence;
  int64_t work_id = 0;
  std::string work_title;

  friend bool operator==(const SuggestionRow&, const SuggestionRow&) = default;
};

// The work's rows: circle rows first, then voice actors, then every other
// field together; within each group by status in text order (accepted,
// rejected, suggested), then by confidence, highest first, then by id.
// A work without rows, or no such work, gives an empty list.
asio::awaitable<Result<std::vector<EvidenceRow>, storage::StorageError>> list_evidence(
    storage::Storage storage, int64_t work_id);

// At most `limit` (1 to 1000, as the command clamps it) suggested rows of
// any source and work, by confidence, highest first, then by id.
asio::awaitable<Result<std::vector<SuggestionRow>, storage::StorageError>> suggestions(
    storage::Storage storage, int64_t limit);

}  // namespace corvale::organize::analyze
