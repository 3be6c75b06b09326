/*
 * Turns work ids into stored evidence, one work after another, passing over works whose inputs
 * hash to the signature already in the catalogue. For one work, control goes from the catalogue to
 * the disk, back to the catalogue for circle names, then through hashing and extraction to a
 * single write. The loop around that step either stops at a failure or hands it to a callback, and
 * the background entry points are thin layers that choose the callback. Runs share no state in
 * memory: what one run leaves for the next is the signature row in the catalogue.
 */
#include "organize/analyze/run.h"

#include <algorithm>
#include <future>
#include <memory>
#include <set>
#include <utility>

#include "base/diagnostic_line.h"
#include "base/hash.h"
#include "catalog/layout_origins.h"
#include "organize/analyze/extract.h"
#include "organize/analyze/gather.h"
#include "organize/evidence/evidence.h"
#include "organize/store/evidence_write.h"
#include "organize/tags/audio_tags.h"
#include "runtime/blocking.h"
#include "runtime/runtime.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::organize::analyze {

using storage::BlockingTask;
using storage::Statement;
using storage::StorageError;

namespace {

constexpr const char* kLiveWorksSql =
    "SELECT w.id FROM work w WHERE EXISTS(SELECT 1 FROM media_item m JOIN file_entry f ON "
    "f.media_id=m.id AND f.is_primary=1 AND f.state='present' WHERE m.work_id=w.id) ORDER BY w.id";

// DISTINCT because a work with several present primary files under the root would otherwise come
// back once for each of them. The root limits which works are chosen, not which of their files are
// analysed later.
constexpr const char* kRootWorksSql =
    "SELECT DISTINCT m.work_id FROM media_item m JOIN file_entry f ON f.media_id=m.id AND "
    "f.is_primary=1 AND f.state='present' WHERE f.root_id=?1 AND m.work_id IS NOT NULL ORDER BY "
    "m.work_id";

constexpr const char* kSkipCheckSql =
    "SELECT EXISTS(SELECT 1 FROM work_organized WHERE work_id=?1 AND signature=?2)";

// `param` goes to ?1, so it must be set exactly when `sql` has that placeholder.
Result<std::vector<int64_t>, StorageError> ids_of(sqlite3* db, const char* sql,
                                                  std::optional<int64_t> param) {
  auto st = TRY(Statement::prepare(db, sql));
  if (param) st.bind(1, *param);
  return st.collect_rows([](Statement& s) { return s.integer(0); });
}

// The zero byte keeps neighbouring texts apart: "ab", "c" and "a", "bc" would otherwise feed the
// same bytes. Its length is given explicitly because a string_view made from the bare literal
// would be empty.
void feed(Blake3& hasher, std::string_view text) {
  hasher.update(text);
  hasher.update(std::string_view("\0", 1));
}

void feed_all(Blake3& hasher, const std::vector<std::string>& texts) {
  for (const std::string& t : texts) feed(hasher, t);
}

std::vector<int64_t> chosen_ids(const std::vector<int64_t>& given) {
  std::vector<int64_t> kept;
  for (int64_t id : given) {
    // The cap counts kept ids, not examined ones, so ids of 0 or below use up none of it: {5, -1,
    // 0, 5} gives {5, 5}.
    if (kept.size() == kMaxGivenWorkIds) break;
    if (id > 0) kept.push_back(id);
  }
  return kept;
}

// Swallows whatever the sink throws. It is called from the failure callback inside the run's loop,
// where an exception would leave the coroutine and keep the later works from being analysed.
void write_line(const std::function<void(std::string_view)>& log, std::string_view line) {
  try {
    if (log)
      log(line);
    else
      write_diagnostic_line(line);
  } catch (...) {
  }
}

}  // namespace

// The order and separators used here are part of the stored value: changing either makes old
// signatures stop matching, so unforced runs analyse those works again. Text files count through
// their signature lines (name, size, time), so a new timestamp alone also changes the result.
std::string analysis_signature(const WorkReading& reading) {
  Blake3 hasher;
  feed(hasher, kSignatureVersion);
  feed(hasher, reading.title);
  feed_all(hasher, reading.work_folder_names);
  feed_all(hasher, reading.outer_folder_names);
  feed_all(hasher, reading.file_stems);
  feed_all(hasher, reading.ocr_texts);
  feed_all(hasher, reading.signature_lines);
  for (const ArtistTagRecord& r : reading.artist_tags) {
    // Tag and "=" go in without a zero byte, so each record is hashed as one text, "tag=value".
    hasher.update(r.tag);
    hasher.update(std::string_view("="));
    feed(hasher, r.value);
  }
  // Hashing the matched circles makes a work due again when the catalogue gains or loses a circle
  // under one of its artists' names, even if its files are untouched.
  feed_all(hasher, reading.known_circles);
  return to_hex(hasher.finish()).substr(0, 32);
}

// std::unique drops only adjacent repeats, so the sort has to come first: {"b", "a", "b"} becomes
// {"a", "b"}. The fixed order also keeps the signature independent of the order in which the
// catalogue returns the names.
std::vector<std::string> sorted_unique(std::vector<std::string> names) {
  // std::string compares its bytes as unsigned char, a prefix first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

asio::awaitable<Result<std::vector<int64_t>, StorageError>> live_work_ids(
    storage::Storage storage) {
  auto read =
      storage::read_on_lease(std::move(storage), "corvale::organize::analyze::live_work_ids",
                             [](sqlite3* db) { return ids_of(db, kLiveWorksSql, {}); });
  co_return co_await std::move(read);
}

std::optional<AnalysisInputs> inputs_before_layout(const AnalysisInputs& inputs,
                                                   const catalog::StandingMoves& moves) {
  if (moves.empty()) return std::nullopt;
  AnalysisInputs before = inputs;
  bool moved = false;
  for (PrimaryFile& file : before.primary_files) {
    std::string origin = catalog::origin_path_blob_in(moves, file.root_path, file.relative_path);
    // A path that comes back unchanged was not moved. If that holds for all files, the result is
    // nullopt and the caller reads the disk only once.
    if (origin == file.relative_path) continue;
    file.relative_path = std::move(origin);
    moved = true;
  }
  if (!moved) return std::nullopt;
  // The order gather reads them in: by the bytes of the path blob.
  std::stable_sort(before.primary_files.begin(), before.primary_files.end(),
                   [](const PrimaryFile& a, const PrimaryFile& b) { return a.relative_path < b.relative_path; });
  return before;
}

asio::awaitable<Result<WorkOutcome, StorageError>> analyze_work(storage::Storage storage,
                                                                int64_t work_id, bool force) {
  // 1. What the catalogue knows.
  auto gathering = gather_work(storage, work_id);
  CO_TRY(std::optional<GatheredWork> gathered, co_await std::move(gathering));
  if (!gathered) co_return WorkOutcome{Skipped{}};
  std::optional<AnalysisInputs> inputs = std::move(gathered->inputs);
  // Where a standing folder layout moved the work's files from: the names
  // the evidence comes from are the ones they had before it.
  std::optional<AnalysisInputs> before = inputs_before_layout(*inputs, gathered->moves);

  // 2. The work's folders, texts and audio tags on disk.
  Result<WorkReading, StorageError> read = Err{StorageError{BlockingTask{"not run"}}};
  try {
    // Both readings share one blocking task. The old paths still yield folder names and file
    // stems, which come from the path text alone; a text folder that no longer opens there is
    // passed over, and the current paths supply its texts.
    auto reading_task = runtime::run_blocking(
        [inputs = std::move(*inputs), before = std::move(before)]() -> Result<WorkReading, StorageError> {
          WorkReading now = TRY(read_work_files(inputs));
          if (!before) return now;
          WorkReading then = TRY(read_work_files(*before));
          // The argument order matters: the first reading keeps its names, and the second adds
          // signature lines and texts and replaces the artist tags if it has any.
          return merged_moved_reading(std::move(then), now);
        });
    read = co_await std::move(reading_task);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{StorageError{BlockingTask{e.what()}}};
  }
  CO_TRY(WorkReading reading, std::move(read));

  // 3-4. The circles the catalogue knows under the tag artists' names.
  if (!reading.artist_tags.empty()) {
    std::set<std::string> keys;
    for (const ArtistTagRecord& r : reading.artist_tags) {
      // One tag value can name several artists. The keys must be made with fold_name_key, because
      // read_known_circles compares them with catalogue names folded the same way.
      for (const std::string& name : split_artist_names(r.value)) keys.insert(fold_name_key(name));
    }
    auto circles_read = read_known_circles(storage, std::move(keys));
    CO_TRY(std::vector<std::string> circles, co_await std::move(circles_read));
    reading.known_circles = sorted_unique(std::move(circles));
  }

  // 5-6. Unchanged inputs: nothing to do.
  std::string signature = analysis_signature(reading);
  // `force` bypasses only this comparison. The signature is still handed to the write, so an
  // unforced run after a forced one can skip the work.
  if (!force) {
    auto check =
        storage::read_on_lease(storage, "corvale::organize::analyze::analyze_work",
                               [work_id, signature](sqlite3* db) -> Result<bool, StorageError> {
                                 auto st = TRY(Statement::prepare(db, kSkipCheckSql));
                                 st.bind(1, work_id);
                                 st.bind(2, std::string_view(signature));
                                 // SELECT EXISTS yields one row holding 0 or 1, so a missing row
                                 // is an error and not a sign of changed inputs.
                                 if (!TRY(st.step()))
                                   return Err{StorageError{storage::sqlite_no_row()}};
                                 return st.boolean(0);
                               });
    CO_TRY(bool unchanged, co_await std::move(check));
    if (unchanged) co_return WorkOutcome{Skipped{}};
  }

  // 7-8. The evidence, written in one transaction with the signature.
  std::vector<EvidenceCandidate> candidates = extract_evidence(reading);
  auto write = store_work_evidence(storage, work_id, std::move(candidates), std::move(signature),
                                   storage.engine().clock, kEvidenceWriteBudget);
  CO_TRY(EvidenceWriteCounts counts, co_await std::move(write));
  co_return WorkOutcome{Analysed{counts.applied, counts.suggested}};
}

asio::awaitable<Result<AnalysisSummary, StorageError>> analyze(
    storage::Storage storage, std::optional<std::vector<int64_t>> work_ids, RunOptions options) {
  std::vector<int64_t> ids;
  // An empty list is not the same as nullopt: it analyses nothing and returns a summary of zeros,
  // while nullopt takes every live work.
  if (work_ids) {
    ids = chosen_ids(*work_ids);
  } else {
    auto read = storage::read_on_lease(storage, "corvale::organize::analyze::analyze",
                                       [](sqlite3* db) { return ids_of(db, kLiveWorksSql, {}); });
    CO_TRY(ids, co_await std::move(read));
  }
  AnalysisSummary summary;
  for (int64_t id : ids) {
    // A custom step receives only the id; `options.force` does not reach it.
    auto step =
        options.work_step ? options.work_step(id) : analyze_work(storage, id, options.force);
    Result<WorkOutcome, StorageError> outcome = co_await std::move(step);
    if (!outcome.ok()) {
      if (!options.on_work_failure) co_return Err{std::move(outcome).error()};
      // A failed work counts as neither analysed nor skipped. With one work analysed (4 applied, 1
      // suggested), one unchanged and one failed, the summary is works 1, skipped 1, applied 4,
      // suggested 1.
      options.on_work_failure(id, outcome.error());
      continue;
    }
    if (const auto* done = std::get_if<Analysed>(&*outcome)) {
      ++summary.works;
      summary.applied += done->applied;
      summary.suggested += done->suggested;
    } else {
      ++summary.skipped;
    }
  }
  co_return summary;
}

// Sets no failure callback, so this form ends at the first work that fails.
asio::awaitable<Result<AnalysisSummary, StorageError>> analyze(
    storage::Storage storage, std::optional<std::vector<int64_t>> work_ids, bool force) {
  RunOptions options;
  options.force = force;
  auto run = analyze(std::move(storage), std::move(work_ids), std::move(options));
  co_return co_await std::move(run);
}

asio::awaitable<Result<AnalysisSummary, StorageError>> analyze_in_background(
    storage::Storage storage, std::optional<std::vector<int64_t>> work_ids,
    std::function<void(std::string_view)> log) {
  RunOptions options;
  options.on_work_failure = [log = std::move(log)](int64_t work_id, const StorageError& error) {
    write_line(log, "organizer analysis: work " + std::to_string(work_id) +
                        " failed: " + storage::to_string(error));
  };
  auto run = analyze(std::move(storage), std::move(work_ids), std::move(options));
  co_return co_await std::move(run);
}

Result<AnalysisSummary, StorageError> wait_for_background_analysis(
    storage::Storage storage, std::optional<std::vector<int64_t>> work_ids,
    std::function<void(std::string_view)> log) {
  using Outcome = Result<AnalysisSummary, StorageError>;
  // Shared between this function and the task, because the waiting thread may wake and return
  // while the task is still inside set_value.
  auto promise = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> future = promise->get_future();
  // The lambda captures nothing: its parameters are kept in the coroutine frame, whereas captures
  // would belong to the lambda object and not to the frame.
  auto task = [](storage::Storage s, std::optional<std::vector<int64_t>> ids,
                 std::function<void(std::string_view)> lg,
                 std::shared_ptr<std::promise<Outcome>> p) -> asio::awaitable<void> {
    Outcome outcome = Err{StorageError{BlockingTask{"the analysis task ended early"}}};
    // Every exception becomes an error outcome, since one that escaped would bypass set_value and
    // leave the caller waiting.
    try {
      auto run = analyze_in_background(std::move(s), std::move(ids), std::move(lg));
      outcome = co_await std::move(run);
    } catch (...) {
      outcome = Err{StorageError{BlockingTask{runtime::describe_current_exception()}}};
    }
    p->set_value(std::move(outcome));
  };
  runtime::spawn_detached(task(std::move(storage), std::move(work_ids), std::move(log), promise),
                          "organizer analysis");
  // Blocks the calling thread. On a runtime thread this could hold up the very thread the task
  // needs to finish.
  return future.get();
}

asio::awaitable<void> analyze_root(storage::Storage storage, int64_t root_id,
                                   BackgroundHooks hooks) {
  auto read =
      storage::read_on_lease(storage, "corvale::organize::analyze::analyze_root",
                             [root_id](sqlite3* db) { return ids_of(db, kRootWorksSql, root_id); });
  Result<std::vector<int64_t>, StorageError> ids = co_await std::move(read);
  if (!ids.ok()) co_return;
  // The ids are passed as a list even when empty, so a root without works analyses nothing instead
  // of every live work.
  auto run = analyze_in_background(std::move(storage), std::move(ids).value(), hooks.log);
  Result<AnalysisSummary, StorageError> summary = co_await std::move(run);
  if (summary.ok() && summary->works > 0 && hooks.publish_library_progress) {
    // The task is meant to run detached, with nobody to receive an exception from the hook, so it
    // is dropped here; the evidence is already written.
    try {
      hooks.publish_library_progress();
    } catch (...) {
    }
  }
}

}  // namespace corvale::organize::analyze
