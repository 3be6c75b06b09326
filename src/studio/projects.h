// Subtitle projects as the studio lists them: every project with its work's
// title, code and circle and four counts, newest change first.
//
// Counts: `lines` is the number of rows of the span listing
// (span_listing.h) for the project's work; `machine` how many of those have
// a translation into the project's language that is not the user's own
// ('own' and 'own-off' do not count; 'sidecar' does); `edited` every edit
// row of the project and `locked` the locked ones, whether or not their
// span is still a line (so `edited` may exceed `lines`).
//
// The read runs in one blocking task on one read lease; the project rows
// are all read before any count, and the first failing statement fails the
// whole list. Nothing is cached.
//
//   auto projects = co_await studio::list(storage);
//   auto one = co_await studio::project_summary(storage, id);   // PROJECT_MISSING
#pragma once  // Map: docs/architecture.md#studio

#include <sqlite3.h>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::studio {

struct ProjectSummary {
  int64_t id = 0;
  int64_t work_id = 0;
  std::string work_title;
  std::optional<std::string> code;    // the work's rj_code
  std::optional<std::string> circle;  // the name of the work's organization
  std::string target_lang;
  std::string rights;
  std::string rights_note;
  std::string licensor;
  std::string translator;
  std::string reviewer;
  std::string status;
  int64_t lines = 0;
  int64_t machine = 0;
  int64_t edited = 0;
  int64_t locked = 0;
  int64_t updated_ms = 0;

  friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
};
CORVALE_JSON_RECORD(ProjectSummary, "ProjectSummary", CORVALE_FIELD(id), CORVALE_FIELD(work_id),
                    CORVALE_FIELD(work_title), CORVALE_FIELD(code), CORVALE_FIELD(circle),
                    CORVALE_FIELD(target_lang), CORVALE_FIELD(rights), CORVALE_FIELD(rights_note),
                    CORVALE_FIELD(licensor), CORVALE_FIELD(translator), CORVALE_FIELD(reviewer),
                    CORVALE_FIELD(status), CORVALE_FIELD(lines), CORVALE_FIELD(machine),
                    CORVALE_FIELD(edited), CORVALE_FIELD(locked), CORVALE_FIELD(updated_ms));

// The whole list on the caller's connection.
Result<std::vector<ProjectSummary>, storage::StorageError> read_projects(sqlite3* db);

// read_projects on a read lease labelled "corvale::studio::list".
asio::awaitable<Result<std::vector<ProjectSummary>, storage::StorageError>> list(
    storage::Storage storage);

// The summary of project `id` out of the list, or the coded error
// PROJECT_MISSING; a failure of the list is passed on unchanged.
asio::awaitable<Result<ProjectSummary, storage::StorageError>> project_summary(
    storage::Storage storage, int64_t id);

}  // namespace corvale::studio
