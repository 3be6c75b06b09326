// The analysis run: works taken one at a time through gather, the reading of
// their files, the known circles of their audio-tag artists, the signature
// of those inputs, the skip check against the signature stored at the last
// analysis, the extraction and one evidence write.
//
//   auto run = analyze::analyze(storage, std::nullopt, /*force=*/false);  // every live work
//   Result<AnalysisSummary, StorageError> summary = co_await std::move(run);
//   runtime::spawn_detached(analyze::analyze_root(storage, root_id, hooks), "analyze_root");
//
// Every catalogue read is a task of the catalogue's blocking pool on a read
// lease of its own, released when the read ends; the reading of the files
// runs on the runtime's blocking pool; the signature and the extraction run
// on the calling task; the write is one transaction on the catalogue writer
// under kEvidenceWriteBudget. No lease or lock is held across an await, the
// run takes no budget permit, and two runs may overlap (each write is a
// whole transaction). Read lease labels:
//   corvale::organize::analyze::live_work_ids  live_work_ids
//   corvale::organize::analyze::analyze        every live work, inside analyze
//   corvale::organize::analyze::analyze_root   the works of a root
//   corvale::organize::analyze::analyze_work   the skip check
//   corvale::organize::analyze::gather         gather and read_known_circles
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "catalog/layout_origins.h"
#include "organize/analyze/work_files.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::organize::analyze {

// At most this many given ids are analysed by one run.
inline constexpr size_t kMaxGivenWorkIds = 100000;

// The first bytes of every signature's input.
inline constexpr std::string_view kSignatureVersion = "organize-v2";

struct AnalysisSummary {
  uint64_t works = 0;      // analysed and written
  uint64_t skipped = 0;    // no work row, or inputs unchanged since the last analysis
  uint64_t applied = 0;    // rows the writes accepted
  uint64_t suggested = 0;  // rows the writes stored as suggestions
  friend bool operator==(const AnalysisSummary&, const AnalysisSummary&) = default;
};

struct Skipped {
  friend bool operator==(const Skipped&, const Skipped&) = default;
};
struct Analysed {
  uint64_t applied = 0;
  uint64_t suggested = 0;
  friend bool operator==(const Analysed&, const Analysed&) = default;
};
using WorkOutcome = std::variant<Skipped, Analysed>;

using WorkStep =
    std::function<asio::awaitable<Result<WorkOutcome, storage::StorageError>>(int64_t work_id)>;

struct RunOptions {
  bool force = false;
  // Empty: the run ends at the first work that fails, with its error (what
  // earlier works wrote stays). Set: the work and its error are handed here
  // and the run goes on with the next work, so that one damaged work does
  // not keep every later one unanalysed.
  std::function<void(int64_t work_id, const storage::StorageError&)> on_work_failure;
  // The step each chosen id goes through; empty: analyze_work with `force`.
  WorkStep work_step;
};

// What the run after a root scan tells the program.
struct BackgroundHooks {
  // Called once after a run that analysed at least one work; may be empty.
  std::function<void()> publish_library_progress;
  // One line a failed work; empty: standard error.
  std::function<void(std::string_view)> log;
};

// The 32 lower-case hex characters (the first 16 bytes) of BLAKE3 over the
// version tag, the title, the work folder names, outer folder names, file
// stems, OCR texts, signature lines, "tag=value" of each artist tag (not its
// file name) and the known circle names, in this order and each followed by
// one zero byte; nothing marks where one list ends. The texts themselves,
// the product codes and the work id do not enter.
std::string analysis_signature(const WorkReading& reading);

// Sorts the known circle names by their bytes and drops repeats, as the run
// stores them in the reading.
std::vector<std::string> sorted_unique(std::vector<std::string> names);

// The ids of every live work (one with a present primary file), ascending,
// without limit.
asio::awaitable<Result<std::vector<int64_t>, storage::StorageError>> live_work_ids(
    storage::Storage storage);

// The work's inputs as they were before the standing layout `moves` (the
// work's own, newest first) moved its files: each primary file at the path
// it had then, in the order gather gives (the bytes of the path blob);
// nullopt when no move reached any of its files.
std::optional<AnalysisInputs> inputs_before_layout(const AnalysisInputs& inputs,
                                                   const catalog::StandingMoves& moves);

// One work: Skipped when it has no work row or, unless `force`, when its
// stored signature equals the new one (a work whose files a standing
// layout moved is read as inputs_before_layout and merged_moved_reading
// say, so that organizing it changes neither); else Analysed with the write's
// counts. The known circles are read only when the work's files gave artist
// tags. Any failing step fails the work, which then keeps its evidence and
// signature as they were.
asio::awaitable<Result<WorkOutcome, storage::StorageError>> analyze_work(storage::Storage storage,
                                                                         int64_t work_id,
                                                                         bool force);

// The given ids above 0, in their order, repeats kept, the first
// kMaxGivenWorkIds of them (no catalogue read for the choice); nullopt:
// every live work. Each goes through the work step in turn.
asio::awaitable<Result<AnalysisSummary, storage::StorageError>> analyze(
    storage::Storage storage, std::optional<std::vector<int64_t>> work_ids, RunOptions options);
asio::awaitable<Result<AnalysisSummary, storage::StorageError>> analyze(
    storage::Storage storage, std::optional<std::vector<int64_t>> work_ids, bool force);

// analyze not forced as a background run makes it: each failed work is
// logged ("organizer analysis: work <id> failed: <error>"; standard error
// when `log` is empty) and the run goes on with the next. Fails only when
// the live works (work_ids nullopt) cannot be read. Publishes nothing.
asio::awaitable<Result<AnalysisSummary, storage::StorageError>> analyze_in_background(
    storage::Storage storage, std::optional<std::vector<int64_t>> work_ids,
    std::function<void(std::string_view)> log);

// analyze_in_background run on the runtime and waited for by the calling
// thread, for callers that are threads of their own (the start-up pass).
// Never call it from a task of the runtime or of a blocking pool.
Result<AnalysisSummary, storage::StorageError> wait_for_background_analysis(
    storage::Storage storage, std::optional<std::vector<int64_t>> work_ids,
    std::function<void(std::string_view)> log);

// The follow-up of a completed root scan: the root's works (ascending),
// analysed by analyze_in_background; publishes once when a work was
// analysed. A failed read of the root's works is dropped. Meant
// to be spawned detached; nobody awaits it.
asio::awaitable<void> analyze_root(storage::Storage storage, int64_t root_id,
                                   BackgroundHooks hooks);

}  // namespace corvale::organize::analyze
