// The reads that report on the translate-job queue and start the stage:
// the job and line counts of the translation status, the settings the stage
// starts from, and the awaited entries of the pending-lines read and the
// held lane.
//
// counts and start are blocking bodies over the read pool: the caller runs
// them on the catalogue's blocking pool and awaits them.
//
//   auto read = storage::catalogue_task(storage, [&](const auto& pool) {
//     return counts(pool, revision, targets_json(targets));
//   });
//   TranslationJobCounts c = TRY(co_await std::move(read));
//
//   auto lines = awaited::pending_after(storage, file, rev, "ko", model, 48, cursor);
//   auto rows = co_await std::move(lines);
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/read_pool.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "translation/mod/translation_settings.h"
#include "translation/stage/pending_lines.h"

namespace corvale::translation::stage {

// Translate jobs of one configuration (model revision and targets) by state,
// counted only while their file is present; `failed` holds the failed and
// the blocked ones, paused and cancelled jobs count nowhere. `lines` counts
// the stored translations of the configuration, whatever their file or
// job. `last_error` is the code of the newest failed or blocked translate
// job of any configuration.
struct TranslationJobCounts {
  int64_t queued = 0;
  int64_t running = 0;
  int64_t done = 0;
  int64_t failed = 0;
  int64_t lines = 0;
  std::optional<std::string> last_error;
  friend bool operator==(const TranslationJobCounts&, const TranslationJobCounts&) = default;
};

// Three statements on one lease labelled
// "corvale::translation::stage::counts::{{closure}}::{{closure}}", without an
// enclosing transaction. `targets_json` is a JSON array text ("[]" counts
// no job and no line). A failed or blocked job without a code gives no
// `last_error`.
Result<TranslationJobCounts, storage::StorageError> counts(
    const std::shared_ptr<storage::ReadPool>& pool, std::string_view model_revision,
    std::string_view targets_json);

// load_translation_settings on a lease labelled
// "corvale::translation::stage::start::{{closure}}::{{closure}}"; fails only
// when no connection can be leased.
Result<TranslationSettings, storage::StorageError> start(
    const std::shared_ptr<storage::ReadPool>& pool);

// The blocking reads of pending_lines.h and lanes.h run on the runtime's
// blocking pool and awaited, under their own lease labels. A task that
// fails gives "blocking task failed: <what>".
namespace awaited {

asio::awaitable<Result<std::vector<PendingLine>, storage::StorageError>> pending_after(
    storage::Storage storage, int64_t file_id, int64_t revision, std::string target,
    std::string model_revision, int64_t limit, std::optional<LineCursor> cursor);

// The targets are serialised with targets_json.
asio::awaitable<Result<bool, storage::StorageError>> held(storage::Storage storage,
                                                          std::string model_revision,
                                                          std::vector<std::string> targets);

}  // namespace awaited

}  // namespace corvale::translation::stage
