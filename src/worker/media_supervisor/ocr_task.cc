/*
 * Sends one OCR request for a claimed job and turns the worker's reply into a single catalogue
 * write. Data goes one way: the reply, its checks, the product-code evidence from the job's path
 * and the recognised lines together, then an OcrCommit handed to the writer. Each check returns
 * before the write starts, so a refused reply commits nothing. The order matters near the end,
 * since the candidates and the lines are moved away once everything derived from them has been
 * taken.
 */
#include "worker/media_supervisor/ocr_task.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "catalog/product_candidates.h"
#include "catalog/product_code.h"
#include "jobs/analysis/analysis_run.h"
#include "jobs/analysis/ocr_spans.h"
#include "jobs/audio/audio_completion.h"
#include "jobs/lease/job_time.h"
#include "jobs/media_commit/ocr_commit.h"
#include "jobs/stage/stage_names.h"
#include "records/ocr_line_checks.h"
#include "storage/awaited.h"
#include "storage/writer_thread.h"
#include "worker/media_supervisor/job_task.h"
#include "worker/media_supervisor/media_channel.h"
#include "worker/supervisor/scanned_stamp.h"

namespace corvale::worker {
namespace {

WorkerError invalid_result(std::string text) {
  return to_worker_error(jobs::invalid_value(std::move(text)));
}

// Keeps the order of the lines, one view for each; a reply without lines gives an empty vector.
std::vector<catalog::OcrLineView> line_views(const std::vector<records::OcrLine>& lines) {
  std::vector<catalog::OcrLineView> views;
  views.reserve(lines.size());
  for (const records::OcrLine& line : lines) {
    catalog::Quad quad{};
    for (size_t i = 0; i < quad.size(); ++i) quad[i] = {line.quad[i][0], line.quad[i][1]};
    views.push_back({line.text, quad, line.confidence_bp});
  }
  return views;
}

}  // namespace

asio::awaitable<Result<MediaTaskOutcome, WorkerError>> run_ocr_task(
    MediaSupervisor& s, jobs::JobLease& job, std::vector<uint8_t> path,
    const records::ProcessorInfo& processor) {
  auto call = send_media_request(s, job, media_request::Ocr{job.job_id, std::move(path),
                                                            s.config_digest});
  CO_TRY(records::MediaResponse reply, co_await std::move(call));
  // A failure the worker reports keeps its own code, since media_failure picks Blocked, Failed or
  // Queued by it.
  if (const auto* failed = std::get_if<records::media::Failed>(&reply))
    co_return Err{WorkerError{worker_error::Initialization{failed->code, failed->message}}};
  // A reply of another kind, or one for another job, is refused before its content is read: with
  // job 7 held, a task_id of 6 ends as a protocol error.
  auto* done = std::get_if<records::media::OcrDone>(&reply);
  if (done == nullptr || done->task_id != job.job_id)
    co_return Err{protocol_error(std::string(kUnexpectedOcrResponse))};

  auto stamp = check_scanned_stamp(job);
  CO_TRY(co_await std::move(stamp));
  const int64_t now = jobs::unix_time_ms(*s.storage.engine().clock);
  if (auto checked = records::check_ocr_lines(done->lines); !checked.ok())
    co_return Err{invalid_result(records::to_string(checked.error()))};
  if (auto fits = jobs::check_processor_identity(job, processor); !fits.ok())
    co_return Err{to_worker_error(std::move(fits).error())};
  // The elapsed time arrives unsigned and is committed signed: 2^63 would turn negative in the
  // cast below, so anything above 2^63 - 1 is refused here.
  if (job.stage != jobs::kOcrStage ||
      done->elapsed_ms > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    co_return Err{invalid_result(std::string(kOcrJobResultMismatch))};

  const std::vector<catalog::OcrLineView> views = line_views(done->lines);
  std::vector<catalog::CodeCandidate> candidates =
      catalog::path_code_evidence(std::string_view(job.path), views);
  // Both picks read the candidates, so they must come before collect_candidate_rows, which takes
  // the vector over.
  std::optional<std::string> agreed = catalog::pick_selected_candidate(candidates);
  std::optional<std::string> path_code = catalog::path_code_consensus(candidates);
  auto rows = catalog::collect_candidate_rows(std::move(candidates));
  if (!rows.ok()) co_return Err{job_call_error(std::move(rows).error())};
  std::vector<catalog::OcrTitleLine> lines;
  lines.reserve(done->lines.size());
  for (const records::OcrLine& line : done->lines) lines.push_back({line.text, line.confidence_bp});
  // Lines and candidate rows share one budget; a reply exactly at kOcrRowBudget still passes.
  if (done->lines.size() + rows->size() > kOcrRowBudget)
    co_return Err{invalid_result(std::string(kOcrRowBudgetExceeded))};

  jobs::OcrCommit commit;
  commit.job = job;
  commit.now_ms = now;
  commit.processor = processor;
  // Last use of the reply's lines: the title lines and the row count had to be taken before this
  // move.
  commit.spans = jobs::ocr_lines_to_spans(std::move(done->lines));
  commit.candidates = std::move(*rows);
  commit.lines = std::move(lines);
  commit.agreed_code = std::move(agreed);
  commit.path_code = std::move(path_code);
  commit.elapsed_ms = static_cast<int64_t>(done->elapsed_ms);
  if (now < 0) {
    co_return Err{job_call_error(storage::StorageError{
        storage::InvalidConfiguration{std::string(jobs::kNegativeClock)}})};
  }
  // A commit that ran past its budget is made again before the read is
  // given up: the worker's reading would otherwise be done over.
  auto write = storage::catalogue_write_again(
      s.storage,
      [commit = std::move(commit)](sqlite3* db) { return jobs::commit_ocr_result(db, commit); },
      storage::kLongWriteBudget);
  // The closure owns the commit and only reads it, so a repeated write starts from the same data.
  auto written = co_await std::move(write);
  if (!written.ok()) co_return Err{job_call_error(std::move(written).error())};
  co_return MediaTaskOutcome{0, false};
}

}  // namespace corvale::worker
