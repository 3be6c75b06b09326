#include "scan/batch_commit.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "scan/upsert.h"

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

Result<void, ScanError> ingest_batch(const ScanContext& ctx, std::vector<FingerprintedFile>& batch,
                                     ScanProgress& progress, const IngestTuning& tuning) {
  ChunkSizer sizer(tuning.write_budget);
  return ingest_batch(ctx, batch, progress, tuning, sizer);
}

Result<void, ScanError> ingest_batch(const ScanContext& ctx, std::vector<FingerprintedFile>& batch,
                                     ScanProgress& progress, const IngestTuning& tuning,
                                     ChunkSizer& sizer) {
  std::vector<FingerprintedFile> pending = std::move(batch);
  batch.clear();
  const std::shared_ptr<const Clock> clock =
      tuning.clock ? tuning.clock : ctx.storage.engine().clock;
  const auto sleep = [&](std::chrono::milliseconds d) {
    if (tuning.sleep) {
      tuning.sleep(d);
    } else {
      std::this_thread::sleep_for(d);
    }
  };

  while (!pending.empty()) {
    if (is_cancelled(ctx.cancel)) return err(ScanError{Cancelled{}});
    std::vector<FingerprintedFile> retry;
    // A failed check: retry, give up, or end the call (returned).
    const auto route = [&](ScanError e, FingerprintedFile rec) -> std::optional<ScanError> {
      if (e.is<FileChanged>() && rec.change_attempts < ctx.options.max_change_retries) {
        retry.push_back(std::move(rec));
        return std::nullopt;
      }
      if (is_fatal(e)) return e;
      record_file_error(progress, std::move(e));
      return std::nullopt;
    };

    std::vector<FingerprintedFile> ready;
    for (FingerprintedFile& rec : pending) {
      if (rec.needs_refingerprint) {
        auto again =
            fingerprint_file(ctx, rec.path, rec.media_kind, rec.change_attempts, nullptr, nullptr);
        if (!again.ok()) {
          if (auto fatal = route(std::move(again).error(), std::move(rec))) return err(*fatal);
          continue;
        }
        rec = std::move(again).value();
      }
      // The record's own stamp is checked once, right before its chunk is
      // written (below).
      if (rec.same_content &&
          !ensure_file_unchanged(rec.same_content->path, rec.same_content->stamp).ok())
        rec.same_content.reset();
      ready.push_back(std::move(rec));
    }
    pending.clear();

    size_t next = 0;
    while (next < ready.size()) {
      if (is_cancelled(ctx.cancel)) return err(ScanError{Cancelled{}});
      const size_t take = std::min(std::max<size_t>(sizer.files(), 1), ready.size() - next);
      auto records = std::make_shared<std::vector<FingerprintedFile>>();
      for (size_t k = next; k < next + take; ++k) {
        FingerprintedFile& rec = ready[k];
        if (auto ok = ensure_file_unchanged(rec.path, rec.stamp); !ok.ok()) {
          if (auto fatal = route(std::move(ok).error(), std::move(rec))) return err(*fatal);
          continue;
        }
        records->push_back(std::move(rec));
      }
      next += take;
      if (records->empty()) continue;

      const auto write_began = clock->monotonic();
      auto written =
          storage::write_transaction(
              ctx.storage,
              [records, clock](sqlite3* db) { return upsert_scanned_files(db, *records, *clock); },
              tuning.write_budget)
              .wait();
      if (written.ok()) {
        const IngestWriteOutcome& o = *written;
        sizer.measured(o.processed, clock->monotonic() - write_began);
        progress.indexed += o.processed;
        progress.inserted += o.inserted;
        progress.changed += o.changed;
        progress.unchanged += o.unchanged;
        progress.full_digests_offered += o.full_digests_offered;
        progress.full_digest_rows += o.full_digest_rows;
        if (o.processed > 0) ++progress.write_transactions;
        progress.largest_transaction =
            std::max<uint64_t>(progress.largest_transaction, o.processed);
        const size_t first_left = pending.size();
        for (size_t k = o.processed; k < records->size(); ++k)
          pending.push_back(std::move((*records)[k]));
        if (o.refingerprint && first_left < pending.size())
          pending[first_left].needs_refingerprint = true;
        continue;
      }
      storage::StorageError e = std::move(written).error();
      if (e.is<storage::DeadlineExceeded>() && records->size() >= 2) {
        for (auto& rec : *records) pending.push_back(std::move(rec));
        sizer.overran(records->size());
        continue;
      }
      if (e.is<storage::DeadlineExceeded>() && records->size() == 1) {
        // One record that alone overruns the budget is that file's error.
        record_file_error(progress, ScanError{std::move(e)});
        continue;
      }
      return err(ScanError{std::move(e)});
    }

    for (FingerprintedFile& rec : retry) {
      uint8_t attempts = rec.change_attempts;
      for (;;) {
        ++progress.change_retries;
        ++attempts;
        const int slices = std::min<int>(attempts, 5) * 5;
        for (int s = 0; s < slices; ++s) {
          if (is_cancelled(ctx.cancel)) return err(ScanError{Cancelled{}});
          sleep(std::chrono::milliseconds(10));
        }
        auto again = fingerprint_file(ctx, rec.path, rec.media_kind, attempts, nullptr, nullptr);
        if (again.ok()) {
          pending.push_back(std::move(again).value());
          break;
        }
        ScanError e = std::move(again).error();
        if (e.is<FileChanged>()) {
          if (attempts < ctx.options.max_change_retries) continue;
          record_file_error(progress, std::move(e));
          break;
        }
        if (is_fatal(e)) return err(std::move(e));
        record_file_error(progress, std::move(e));
        break;
      }
    }
  }
  return {};
}

}  // namespace corvale::scan
