// The reads of one "catalog.link" run: the job's payload, one page of the
// root's files and the work of the job's code. Each read is one blocking
// task that leases one read connection (label kPendingLinkReadLabel) for its
// query alone, so no connection is held across the run's waits.
//
// Call them from a runner's thread, never from a task of the blocking pool.
//
//   LinkPayload p = TRY(read_link_payload(storage, lease.job_id));
//   std::vector<PendingLinkRow> page = TRY(read_pending_page(storage, p.root_id, p.cursor,
//                                                            p.media_id));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"

namespace corvale::jobs {

// The files one page holds at most.
inline constexpr int64_t kPendingLinkPageSize = 32;

// What the run needs from the job row and its file, read afresh every page.
struct LinkPayload {
  std::string code;      // $.code, a text
  int64_t cursor = 0;    // $.cursor, an integer: the last finished file id
  int64_t root_id = 0;   // the root of the job's file
  int64_t media_id = 0;  // the media item of the job's file (the image)
  std::string root_path;      // the root's path blob
  std::string relative_path;  // the job's file's path blob inside the root
};

// Which files of the root a run's pages read: those of the job's work.
struct LinkScope {
  // The path-key range [first, second) of the files below the work's
  // folder; none when the work has no folder of its own in the root (the
  // whole root is read then).
  std::optional<std::pair<std::string, std::string>> folder_keys;
  // The code's work: its files are read wherever they lie in the root.
  std::optional<int64_t> code_work;
};

// One file of a page, in the page query's column order.
struct PendingLinkRow {
  int64_t file_id = 0;
  int64_t media_id = 0;
  std::string kind;           // the media item's kind
  std::string native_path;    // the root's path blob
  std::string relative_path;  // the file's path blob inside the root
  std::optional<int64_t> track_number;
  std::optional<int64_t> work_id;  // none when NULL or a folder work
  std::string role;
};

// The job's payload and file. A missing job or file row, or a code, cursor,
// root or media that is NULL or of another type, is SQLite's error (no-row
// or column type): the payload is unusable.
Result<LinkPayload, storage::StorageError> read_link_payload(const storage::Storage& storage,
                                                             int64_t job_id);

// Up to kPendingLinkPageSize present primary files of the root with an id
// above `cursor`, audio or of the job's own media item, ordered by file id.
// With a folder in `scope`, only the files below that folder, the files of
// the code's work and the job's own file: each page then costs the work's
// files, not the root's. A row that does not read stops the read with its
// error.
Result<std::vector<PendingLinkRow>, storage::StorageError> read_pending_page(
    const storage::Storage& storage, int64_t root_id, int64_t cursor, int64_t job_media_id,
    const LinkScope& scope = {});

// The statement of a page with a folder in its scope, for the plan test.
const char* scoped_link_page_sql();

// The work of `code` (catalog::work_of_code), or none.
Result<std::optional<int64_t>, storage::StorageError> read_code_work(
    const storage::Storage& storage, const std::string& code);

}  // namespace corvale::jobs
