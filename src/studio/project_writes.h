// Creating, changing and deleting subtitle projects. Each change is one
// write transaction of the catalogue writer with the default budget; the
// input is checked (validate_project_input) before the writer is asked, so
// a refused input writes nothing and never waits for the writer. Texts are
// stored trimmed of Unicode White_Space; the target language and the rights
// as sent. Times come from the injected clock inside the transaction (0
// before 1970).
//
//   auto id = co_await create_project(storage, input, clock);   // existing or new id
//   auto done = co_await update_project(storage, id, input, "review", clock);
//   auto gone = co_await delete_project(storage, id);
#pragma once

#include <sqlite3.h>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "studio/project_input.h"

namespace corvale::studio {

// Inside the caller's transaction: WORK_MISSING when the work does not
// exist; the id of the work's project in that language when there is one
// (nothing changes); else a new 'draft' project with created_ms =
// updated_ms = `now_ms`, and its id.
Result<int64_t, storage::StorageError> write_new_project(sqlite3* db, const ProjectInput& input,
                                                         int64_t now_ms);

// Inside the caller's transaction: sets rights, note, names, status and
// updated_ms of project `id`; PROJECT_MISSING unless exactly one row
// changed. The work and language of a project never change.
Result<void, storage::StorageError> write_project_update(sqlite3* db, int64_t id,
                                                         const ProjectInput& input,
                                                         std::string_view status, int64_t now_ms);

// The checked input, then write_new_project in one write transaction.
asio::awaitable<Result<int64_t, storage::StorageError>> create_project(
    storage::Storage storage, ProjectInput input, std::shared_ptr<const Clock> clock);

// The checked input, then the status (INVALID_STATUS), then
// write_project_update in one write transaction.
asio::awaitable<Result<void, storage::StorageError>> update_project(
    storage::Storage storage, int64_t id, ProjectInput input, std::string status,
    std::shared_ptr<const Clock> clock);

// Deletes project `id` whether or not it exists; its edits go by cascade,
// glossary terms and published lines stay.
asio::awaitable<Result<void, storage::StorageError>> delete_project(storage::Storage storage,
                                                                    int64_t id);

}  // namespace corvale::studio
