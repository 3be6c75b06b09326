#include "scan/batch_commit.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "storage/write_again.h"

namespace corvale::scan {
namespace {

bool is_fatal(const ScanError& e) { return e.is<StorageFailure>() || e.is<Cancelled>(); }

}  // namespace

void record_file_error(ScanProgress& progress, ScanError error) {
  ++progress.file_errors;
  std::string text = to_string(error);
  progress.notice_text = text;
  progress.error_text = std::move(text);
}

void ChunkSizer::measured(size_t files, std::chrono::nanoseconds took) {
  if (files == 0) return;
  const double seconds = std::max<double>(std::chrono::duration<double>(took).count(), 1e-6);
  const double fit =
      static_cast<double>(files) * std::chrono::duration<double>(target_).count() / seconds;
  const double next = std::sqrt(fit * static_cast<double>(files_));
  files_ = static_cast<size_t>(
      std::clamp(next, static_cast<double>(kMinChunk), static_cast<double>(kMaxChunk)));
}

BatchCommit::BatchCommit(const ScanContext& ctx, ScanProgress& progress, const IngestTuning& tuning,
                         ChunkSizer& sizer)
    : ctx_(ctx),
      progress_(progress),
      tuning_(tuning),
      sizer_(sizer),
      clock_(tuning.clock ? tuning.clock : ctx.storage.engine().clock) {}

BatchCommit::~BatchCommit() = default;

std::optional<ScanError> BatchCommit::route(ScanError e, FingerprintedFile rec) {
  if (e.is<FileChanged>() && rec.change_attempts < ctx_.options.max_change_retries) {
    retry_.push_back(std::move(rec));
    return std::nullopt;
  }
  if (is_fatal(e)) return e;
  record_file_error(progress_, std::move(e));
  return std::nullopt;
}

Result<void, ScanError> BatchCommit::write(std::vector<FingerprintedFile>& batch) {
  for (FingerprintedFile& rec : batch) pending_.push_back(std::move(rec));
  batch.clear();
  return pump(false);
}

Result<void, ScanError> BatchCommit::finish() { return pump(true); }

void BatchCommit::settle() {
  if (flight_) (void)take_answer();
}

Result<void, ScanError> BatchCommit::pump(bool drain) {
  for (;;) {
    if (is_cancelled(ctx_.cancel)) {
      settle();  // what was sent is answered and counted; nothing more goes
      return err(ScanError{Cancelled{}});
    }
    if (!ready_.empty()) {
      TRY(send_chunk());
    } else if (!retry_.empty()) {
      // As in a pass written whole: the changed files are read again after
      // every chunk of their pass has been answered.
      if (flight_) TRY(take_answer());
      TRY(retry_changed());
    } else if (!pending_.empty()) {
      TRY(prepare_pass());
    } else if (drain && flight_) {
      TRY(take_answer());
    } else {
      return {};
    }
  }
}

// Per pass: records marked for a re-fingerprint are fingerprinted again and
// every record's same-content file's stamp is checked.
Result<void, ScanError> BatchCommit::prepare_pass() {
  std::vector<FingerprintedFile> pass = std::move(pending_);
  pending_.clear();
  for (FingerprintedFile& rec : pass) {
    if (rec.needs_refingerprint) {
      auto again =
          fingerprint_file(ctx_, rec.path, rec.media_kind, rec.change_attempts, nullptr, nullptr);
      if (!again.ok()) {
        if (auto fatal = route(std::move(again).error(), std::move(rec))) return err(*fatal);
        continue;
      }
      const uint8_t overruns = rec.write_overruns;
      rec = std::move(again).value();
      rec.write_overruns = overruns;
    }
    // The record's own stamp is checked once, right before its chunk is
    // sent (send_chunk).
    if (rec.same_content &&
        !ensure_file_unchanged(rec.same_content->path, rec.same_content->stamp).ok())
      rec.same_content.reset();
    ready_.push_back(std::move(rec));
  }
  return {};
}

Result<void, ScanError> BatchCommit::send_chunk() {
  const size_t take = std::min(std::max<size_t>(sizer_.files(), 1), ready_.size());
  auto chunk = std::make_shared<Flight::Chunk>();
  chunk->records.reserve(take);
  for (size_t k = 0; k < take; ++k) {
    FingerprintedFile rec = std::move(ready_.front());
    ready_.pop_front();
    if (auto ok = ensure_file_unchanged(rec.path, rec.stamp); !ok.ok()) {
      if (auto fatal = route(std::move(ok).error(), std::move(rec))) return err(*fatal);
      continue;
    }
    chunk->records.push_back(std::move(rec));
  }
  // The chunk before this one ran while this one was checked. Its answer is
  // taken before this one is sent: a write that another caller queued
  // meanwhile goes first, as it would between two batches.
  if (flight_) TRY(take_answer());
  // An overrun in that answer made the chunks smaller: the records over the
  // new size go back in order, to be checked again when they are sent.
  const size_t size = std::max<size_t>(sizer_.files(), 1);
  while (chunk->records.size() > size) {
    ready_.push_front(std::move(chunk->records.back()));
    chunk->records.pop_back();
  }
  if (chunk->records.empty()) return {};

  auto sent = storage::write_transaction(
                  ctx_.storage,
                  [chunk, clock = clock_](sqlite3* db) {
                    chunk->began = clock->monotonic();
                    auto written = upsert_scanned_files(db, chunk->records, *clock);
                    chunk->ended = clock->monotonic();
                    return written;
                  },
                  tuning_.write_budget)
                  .submit();
  if (!sent.ok()) return err(ScanError{std::move(sent).error()});
  flight_.emplace(Flight{std::move(chunk), std::move(sent).value()});
  return {};
}

Result<void, ScanError> BatchCommit::take_answer() {
  Flight flight = std::move(*flight_);
  flight_.reset();
  std::vector<FingerprintedFile>& records = flight.chunk->records;
  auto written = std::move(flight.answer).get();
  if (written.ok()) {
    const IngestWriteOutcome& o = *written;
    sizer_.measured(o.processed, flight.chunk->ended - flight.chunk->began);
    progress_.indexed += o.processed;
    progress_.inserted += o.inserted;
    progress_.changed += o.changed;
    progress_.unchanged += o.unchanged;
    progress_.full_digests_offered += o.full_digests_offered;
    progress_.full_digest_rows += o.full_digest_rows;
    if (o.processed > 0) ++progress_.write_transactions;
    progress_.largest_transaction = std::max<uint64_t>(progress_.largest_transaction, o.processed);
    const size_t first_left = pending_.size();
    for (size_t k = o.processed; k < records.size(); ++k) pending_.push_back(std::move(records[k]));
    if (o.refingerprint && first_left < pending_.size())
      pending_[first_left].needs_refingerprint = true;
    return {};
  }
  storage::StorageError e = std::move(written).error();
  if (e.is<storage::DeadlineExceeded>() && records.size() >= 2) {
    for (auto& rec : records) pending_.push_back(std::move(rec));
    sizer_.overran(records.size());
    return {};
  }
  if (e.is<storage::DeadlineExceeded>() && records.size() == 1) {
    // One record that alone overran the budget changed nothing: it is sent
    // again, and only the last of its tries is that file's error.
    FingerprintedFile& rec = records.front();
    if (++rec.write_overruns < storage::kWriteAgainTries) {
      pending_.push_back(std::move(rec));
      sizer_.overran(1);
      return {};
    }
    record_file_error(progress_, ScanError{std::move(e)});
    return {};
  }
  return err(ScanError{std::move(e)});
}

// The files that changed since they were read: fingerprinted again after
// min(attempts, 5) x 50 ms, in 10 ms slices with the cancel flag checked
// before each.
Result<void, ScanError> BatchCommit::retry_changed() {
  std::vector<FingerprintedFile> changed = std::move(retry_);
  retry_.clear();
  const auto sleep = [&](std::chrono::milliseconds d) {
    if (tuning_.sleep) {
      tuning_.sleep(d);
    } else {
      std::this_thread::sleep_for(d);
    }
  };
  for (FingerprintedFile& rec : changed) {
    uint8_t attempts = rec.change_attempts;
    for (;;) {
      ++progress_.change_retries;
      ++attempts;
      const int slices = std::min<int>(attempts, 5) * 5;
      for (int s = 0; s < slices; ++s) {
        if (is_cancelled(ctx_.cancel)) return err(ScanError{Cancelled{}});
        sleep(std::chrono::milliseconds(10));
      }
      auto again = fingerprint_file(ctx_, rec.path, rec.media_kind, attempts, nullptr, nullptr);
      if (again.ok()) {
        pending_.push_back(std::move(again).value());
        break;
      }
      ScanError e = std::move(again).error();
      if (e.is<FileChanged>()) {
        if (attempts < ctx_.options.max_change_retries) continue;
        record_file_error(progress_, std::move(e));
        break;
      }
      if (is_fatal(e)) return err(std::move(e));
      record_file_error(progress_, std::move(e));
      break;
    }
  }
  return {};
}

Result<void, ScanError> ingest_batch(const ScanContext& ctx, std::vector<FingerprintedFile>& batch,
                                     ScanProgress& progress, const IngestTuning& tuning) {
  ChunkSizer sizer(tuning.write_budget);
  return ingest_batch(ctx, batch, progress, tuning, sizer);
}

Result<void, ScanError> ingest_batch(const ScanContext& ctx, std::vector<FingerprintedFile>& batch,
                                     ScanProgress& progress, const IngestTuning& tuning,
                                     ChunkSizer& sizer) {
  BatchCommit commit(ctx, progress, tuning, sizer);
  TRY(commit.write(batch));
  return commit.finish();
}

}  // namespace corvale::scan
