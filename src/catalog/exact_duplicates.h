// Exact duplicates: the media items whose present files share a full-content
// digest ('blake3') and a byte size with a present file of another item,
// read in one pass over the full digests (only files with a same-sample
// twin have one) and grouped here.
//
//   auto sets = TRY(kept_exact_duplicates(storage, db));  // kept across commits
//   if (std::binary_search(sets->listed.begin(), sets->listed.end(), id)) ...
//
// A sampled or perceptual digest never makes two files the same: it can
// match files that differ.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

struct ExactDuplicates {
  // The items whose present primary file has such a twin: the items the
  // duplicates filter lists as exact duplicates. Ascending.
  std::vector<int64_t> listed;
  // Each set of at least two items whose present files (primary or not)
  // share one digest and size, ascending; sets in digest order.
  std::vector<std::vector<int64_t>> groups;
};

// Reads the sets on `db` as it stands.
Result<ExactDuplicates, storage::StorageError> read_exact_duplicates(sqlite3* db);

// The sets as of now: the ones read last, while no commit since changed the
// files' items, primary marks, states, sizes or revisions or any digest
// (storage::Watch::DuplicateListing), else read again on `db` (a read
// connection of `storage`) and kept. One catalogue's sets are kept at a time;
// a read on a connection inside a transaction is not kept (its state may be
// older than the catalogue token).
Result<std::shared_ptr<const ExactDuplicates>, storage::StorageError> kept_exact_duplicates(
    const storage::Storage& storage, sqlite3* db);

}  // namespace corvale::catalog
