// The batch commit of scanned files: writes the ingest loop's pending batch
// through upsert_scanned_files, revalidating every record against the disk
// right before it is sent to the writer.
//
//   TRY(ingest_batch(ctx, pending, progress));   // `pending` is empty afterwards
//
// Per pass: records marked for a re-fingerprint are fingerprinted again,
// every record's same-content file's stamp is checked (the file is dropped
// from the record when it fails), the ready records are written in chunks
// (as many as the ChunkSizer gives: 256 at first, then sized from what the
// writes cost; halved after each write that overran its budget), every
// record's own stamp checked once right before its chunk is sent, and the
// files that changed are fingerprinted again after min(attempts, 5) x 50 ms
// (10 ms slices, cancel checked before each). A file given up is a per-file
// error (record_file_error); a storage error or the cancellation ends the
// call. A single record that alone overruns the write budget was rolled
// back whole, so it is sent again (with the next pass's records); only when
// storage::kWriteAgainTries of its writes have overrun is it given up as a
// per-file error; the scan goes on.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "scan/fingerprint.h"
#include "scan/scan_context.h"
#include "scan/scan_error.h"
#include "scan/upsert.h"
#include "storage/storage.h"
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
// after each write of n files that took t (its own time on the writer,
// which its budget bounds), the next holds n x target / t files, averaged
// (geometrically) with the size before, between kMinChunk and kMaxChunk;
// the target is two fifths of the write budget, well inside it. A write
// of n files that overran its budget halves the size (or n, the less).
// Kept across the batches of one scan by the ingest loop.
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

// The batch commit of one scan, with its last write left in flight: while
// the writer commits the last chunk of a batch, the ingest loop collects
// the next batch and checks its first chunk, and sends that chunk as soon
// as the answer is in, so that the writer hardly waits for the ingest
// thread between chunks. One write at most is in flight: its answer (its
// counts, the records it left, its failure) is taken before the next is
// sent, so a write that another caller queued meanwhile still goes between
// two chunks of a scan; finish() takes every answer. The records a write
// left are written with the next records, in the same passes as before.
//
//   BatchCommit commit(ctx, progress, tuning, sizer);
//   TRY(commit.write(batch));   // `batch` is empty afterwards
//   TRY(commit.finish());       // every record written or given up
class BatchCommit {
 public:
  BatchCommit(const ScanContext& ctx, ScanProgress& progress, const IngestTuning& tuning,
              ChunkSizer& sizer);
  // Drops the answer of a write in flight: one that the writer has not begun
  // is skipped.
  ~BatchCommit();
  BatchCommit(const BatchCommit&) = delete;
  BatchCommit& operator=(const BatchCommit&) = delete;

  // Writes `batch` after the records still waiting; returns with its last
  // chunk in flight. An error ends the scan, also one of a write sent by an
  // earlier call; on the cancel flag the writes sent are answered first.
  Result<void, ScanError> write(std::vector<FingerprintedFile>& batch);
  // Writes everything still waiting and takes every answer.
  Result<void, ScanError> finish();
  // Takes the answer of the write in flight; nothing waiting is written.
  void settle();
  // Writes sent whose answers have not been taken (0 or 1).
  size_t in_flight() const { return flight_ ? 1 : 0; }

 private:
  // One chunk sent to the writer. The closure times its own run on the
  // writer; the ingest thread reads the records and the times only after
  // the answer.
  struct Flight {
    struct Chunk {
      std::vector<FingerprintedFile> records;
      Clock::Monotonic began{};
      Clock::Monotonic ended{};
    };
    std::shared_ptr<Chunk> chunk;
    storage::PendingWrite<IngestWriteOutcome> answer;
  };
  Result<void, ScanError> pump(bool drain);
  Result<void, ScanError> prepare_pass();
  Result<void, ScanError> send_chunk();
  Result<void, ScanError> take_answer();
  Result<void, ScanError> retry_changed();
  // A failed check: retry, give up, or end the call (returned).
  std::optional<ScanError> route(ScanError e, FingerprintedFile rec);

  const ScanContext& ctx_;
  ScanProgress& progress_;
  IngestTuning tuning_;
  ChunkSizer& sizer_;
  std::shared_ptr<const Clock> clock_;
  std::vector<FingerprintedFile> pending_;  // for the next pass
  std::deque<FingerprintedFile> ready_;     // this pass's, in order
  std::vector<FingerprintedFile> retry_;    // changed since they were read
  std::optional<Flight> flight_;
};

// One batch through a BatchCommit of its own: returns when every record has
// been written or given up, or with the error that ends the scan.
Result<void, ScanError> ingest_batch(const ScanContext& ctx, std::vector<FingerprintedFile>& batch,
                                     ScanProgress& progress, const IngestTuning& tuning = {});
// The same with the scan's sizer, which the writes of this call measure.
Result<void, ScanError> ingest_batch(const ScanContext& ctx, std::vector<FingerprintedFile>& batch,
                                     ScanProgress& progress, const IngestTuning& tuning,
                                     ChunkSizer& sizer);

// Counts a file given up and makes its text the latest error and notice.
void record_file_error(ScanProgress& progress, ScanError error);

}  // namespace corvale::scan
