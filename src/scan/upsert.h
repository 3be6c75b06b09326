// The catalogue upsert of scanned files: the one write that records
// fingerprinted files, run by the batch commit inside write_transaction.
//
//   auto outcome = TRY(write_transaction(storage, [&](sqlite3* db) {
//     return upsert_scanned_files(db, records, clock);
//   }).wait());
//
// For each record in order: stop (re-fingerprint flag) when another present
// file with the same sample digest exists and the record carries no full
// digest; else insert a media item and its primary file entry for a new
// path, bump the file's and media item's revisions and cancel the jobs of
// other revisions for a changed file, or only stamp the scan epoch for an
// unchanged one; then add the sample digest, the full digests and the
// revision's "scan" job. Stops after the record during which 25 ms of work
// have passed (at least one record per call).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "scan/fingerprint.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::scan {

inline constexpr std::chrono::milliseconds kUpsertSoftLimit{25};

struct IngestWriteOutcome {
  uint64_t processed = 0;
  uint64_t inserted = 0;
  uint64_t changed = 0;
  uint64_t unchanged = 0;
  uint64_t full_digests_offered = 0;
  uint64_t full_digest_rows = 0;
  bool refingerprint = false;  // the first unprocessed record must be fingerprinted again
  friend bool operator==(const IngestWriteOutcome&, const IngestWriteOutcome&) = default;
};

Result<IngestWriteOutcome, storage::StorageError> upsert_scanned_files(
    sqlite3* db, const std::vector<FingerprintedFile>& records, const Clock& clock);

// "scan:<file id>:<revision>"
std::string scan_job_key(int64_t file_id, int64_t revision);

// The display name and title derived from a record's path.
std::string file_display_name(std::string_view path);
std::string file_title(std::string_view path);

}  // namespace corvale::scan
