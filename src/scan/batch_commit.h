// The batch commit of scanned files: writes the ingest loop's pending batch
// through upsert_scanned_files, revalidating every record against the disk
// right before it is written.
//
//   TRY(ingest_batch(ctx, pending, progress));   // `pending` is empty afterwards
//
// Per pass: records marked for a re-fingerprint are fingerprinted again,
// every record's same-content file's stamp is checked (the file is dropped
// from the record when it fails), the ready records are written in chunks
// (256, halved after each write that overran its budget), every record's
// own stamp checked once right before its chunk is written, and the files that changed are fingerprinted
// again after min(attempts, 5) x 50 ms (10 ms slices, cancel checked before
// each). A file given up is a per-file error (record_file_error); a storage
// error or the cancellation ends the call. A single record that alone
// overruns the write budget is given up as a per-file error; the scan goes on.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "scan/fingerprint.h"
#include "scan/scan_context.h"
#include "scan/scan_error.h"
#include "storage/writer_thread.h"

namespace corvale::scan {

inline constexpr size_t kIngestChunk = 256;

// What tests replace: the write budget, the clock of the upsert's soft limit
// (default: the storage's clock) and the back-off pause (default: a real
// sleep).
struct IngestTuning {
  std::chrono::nanoseconds write_budget = storage::kDefaultWriteBudget;
  std::shared_ptr<const Clock> clock;
  std::function<void(std::chrono::milliseconds)> sleep;
};

Result<void, ScanError> ingest_batch(const ScanContext& ctx, std::vector<FingerprintedFile>& batch,
                                     ScanProgress& progress, const IngestTuning& tuning = {});

// Counts a file given up and makes its text the latest error and notice.
void record_file_error(ScanProgress& progress, ScanError error);

}  // namespace corvale::scan
