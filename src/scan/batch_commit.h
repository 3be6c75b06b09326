// The batch commit of scanned files: writes the ingest loop's pending batch
// through upsert_scanned_files, revalidating every record against the disk
// right before it is written.
//
//   TRY(ingest_batch(ctx, pending, progress));   // `pending` is empty afterwards
//
// Per pass: records marked for a re-fingerprint are fingerprinted again,
// every record's same-content file's stamp is checked (the file is dropped
// from the record when it fails), the ready records are written in chunks
// (as many as the ChunkSizer gives: 256 at first, then sized from what the
// writes cost; halved after each write that overran its budget), every record's
// own stamp checked once right before its chunk is written, and the files that changed are fingerprinted
// again after min(attempts, 5) x 50 ms (10 ms slices, cancel checked before
// each). A file given up is a per-file error (record_file_error); a storage
// error or the cancellation ends the call. A single record that alone
// overruns the write budget is given up as a per-file error; the scan goes on.
#pragma once

#include <algorithm>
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

// The size of a scan's write transactions, from what the last ones cost:
// after each write of n files that took t (its round trip through the
// writer, commit included), the next holds n x target / t files, averaged
// (geometrically) with the size before, between kMinChunk and kMaxChunk;
// the target is two fifths of the write budget, well inside it. A write
// of n files that overran its budget halves the size (or n, the less). Kept across the batches of one
// scan by the ingest loop.
class ChunkSizer {
 public:
  static constexpr size_t kMinChunk = 16;
  static constexpr size_t kMaxChunk = 4096;

  explicit ChunkSizer(std::chrono::nanoseconds write_budget = storage::kDefaultWriteBudget)
      : target_(write_budget * 2 / 5) {}

  size_t files() const { return files_; }
  void measured(size_t files, std::chrono::nanoseconds took);
  // A write of `files` files overran its budget.
  void overran(size_t files) { files_ = std::max<size_t>(std::min(files_, files) / 2, 1); }

 private:
  std::chrono::nanoseconds target_;
  size_t files_ = kIngestChunk;
};

Result<void, ScanError> ingest_batch(const ScanContext& ctx, std::vector<FingerprintedFile>& batch,
                                     ScanProgress& progress, const IngestTuning& tuning = {});
// The same with the scan's sizer, which the writes of this call measure.
Result<void, ScanError> ingest_batch(const ScanContext& ctx, std::vector<FingerprintedFile>& batch,
                                     ScanProgress& progress, const IngestTuning& tuning,
                                     ChunkSizer& sizer);

// Counts a file given up and makes its text the latest error and notice.
void record_file_error(ScanProgress& progress, ScanError error);

}  // namespace corvale::scan
