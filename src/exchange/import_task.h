// Writing a read exchange folder into the catalogue: the five lists in the
// order performers, studios, tags, scenes, images, cut into batches of
// kPeopleBatchSize or kMediaBatchSize records, each batch one write
// transaction on the single writer with kImportBatchBudget, one at a time.
// Other writers run between two batches.
//
// Before a list is sent, its records pass the checks of import_checks.h: a
// refused record is left out and a scene's impossible date dropped, each
// named in the counts' `skipped` list (after what the read passed over).
//
// A batch that overruns its budget is sent again in two halves, down to
// single records: records of many markers and tags still import, and the
// counts are those of the whole batch. A single record that overruns is
// sent once more on its own; when it overruns again it is skipped and
// named, and the import goes on. A studio parent refused as a cycle is
// named too. Any other failure ends the import with that batch's error:
// batches committed before it stay, nothing after it is sent, and the
// counts are dropped. The tag generation is raised after each commit that
// created a tag.
//
//   auto task = import_catalogue_task(storage, std::move(folder));
//   Result<ExchangeCounts, StorageError> counts = co_await std::move(task);
#pragma once  // Map: docs/architecture.md#exchange

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>

#include "base/result.h"
#include "exchange/exchange_format.h"
#include "storage/storage.h"

namespace corvale::exchange {

inline constexpr size_t kPeopleBatchSize = 64;  // performers, studios, tags
inline constexpr size_t kMediaBatchSize = 32;   // scenes, images
inline constexpr std::chrono::milliseconds kImportBatchBudget{50};

// The counts of what was applied: people, studios and tags applied, scenes
// and images matched, records of both that matched nothing, and what was
// skipped, each "<file>: <why>" (a record that came from no file is named
// "<kind> record <place>"); `directory` empty.
asio::awaitable<Result<ExchangeCounts, storage::StorageError>> import_catalogue_task(
    storage::Storage storage, ExchangeFolder folder);

}  // namespace corvale::exchange
