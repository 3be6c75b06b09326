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
// import_exchange_folder reads the folder itself (exchange_import.h) and
// holds little of it at a time: each sub-folder's files are read in chunks
// of at most kImportChunkBytes of files or kImportChunkRecords records.
// A first pass reads every file and keeps nothing, so that a file that
// does not read ends the import before anything is written (with the
// read's text); the second reads again and checks and sends each chunk as
// above before the next is read, so the memory an import takes is bounded
// whatever the folder holds. What the read passes over is named in
// `skipped` as it comes, beside the checks' notices. A failure of the
// second pass (a batch's, or a file changed in between) ends the import
// with its text; what earlier chunks wrote stays.
//
//   auto task = import_catalogue_task(storage, std::move(folder));
//   Result<ExchangeCounts, StorageError> counts = co_await std::move(task);
//   auto read = import_exchange_folder(storage, "/home/me/backup");
#pragma once  // Map: docs/architecture.md#exchange

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <string>

#include "base/result.h"
#include "exchange/exchange_format.h"
#include "exchange/exchange_import.h"
#include "storage/storage.h"

namespace corvale::exchange {

inline constexpr size_t kPeopleBatchSize = 64;  // performers, studios, tags
inline constexpr size_t kMediaBatchSize = 32;   // scenes, images
inline constexpr std::chrono::milliseconds kImportBatchBudget{50};
inline constexpr size_t kImportChunkBytes = size_t{16} << 20;
inline constexpr size_t kImportChunkRecords = 4096;

// The counts of what was applied: people, studios and tags applied, scenes
// and images matched, records of both that matched nothing, and what was
// skipped, each "<file>: <why>" (a record that came from no file is named
// "<kind> record <place>"); `directory` empty.
asio::awaitable<Result<ExchangeCounts, storage::StorageError>> import_catalogue_task(
    storage::Storage storage, ExchangeFolder folder);

// The exchange folder at `folder` read and written chunk by chunk; a
// failure's text is the read's ("<path>: <why>") or the catalogue's.
asio::awaitable<Result<ExchangeCounts, std::string>> import_exchange_folder(
    storage::Storage storage, std::string folder, ExchangeReadLimits limits = {});

}  // namespace corvale::exchange
