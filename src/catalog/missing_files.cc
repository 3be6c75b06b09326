/*
 * Compares the stored state of each file with what is on disk, corrects the states that differ
 * and, on request, deletes entries that stay missing. The sweep goes page by page: rows are read
 * on a leased connection, tested in a blocking task without a connection, and the differences
 * written back in a separate call. Removal starts only after the last page, so it works from the
 * states the sweep has just corrected. Files under a root folder that can't be reached are neither
 * re-marked nor deleted.
 */
#include "catalog/missing_files.h"

#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "runtime/blocking.h"
#include "scan/path_blob.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::catalog {
namespace {

using storage::StorageError;

// Paging by id and not by offset keeps the walk steady: rows deleted between two reads cannot
// shift later ones out of a page.
constexpr char kPageSql[] =
    "SELECT f.id,r.native_path,f.relative_path,f.state FROM file_entry f JOIN library_root r ON "
    "r.id=f.root_id WHERE f.id>?1 ORDER BY f.id LIMIT 512";
// The old state in the WHERE clause guards the gap between reading a page and writing it. A row
// whose state has changed in the meantime matches nothing and is left as it is.
constexpr char kSetStateSql[] = "UPDATE file_entry SET state=?1 WHERE id=?2 AND state=?3";
constexpr char kRootsSql[] = "SELECT id,native_path FROM library_root ORDER BY id";
// No offset or last id is needed, because the rows of one batch are deleted and the next select
// finds those that remain.
constexpr char kMissingBatchSql[] =
    "SELECT id,media_id FROM file_entry WHERE state='missing' AND root_id IN (SELECT value FROM "
    "json_each(?1)) ORDER BY id LIMIT 32";
constexpr char kDeleteFileSql[] = "DELETE FROM file_entry WHERE id=?1";
// Keeps a media item for as long as another file entry refers to it; with two files, only the
// deletion of the second removes the item.
constexpr char kDeleteOrphanMediaSql[] =
    "DELETE FROM media_item WHERE id=?1 AND NOT EXISTS(SELECT 1 FROM file_entry WHERE "
    "media_id=?1)";

constexpr char kPresent[] = "present";
constexpr char kMissing[] = "missing";

// An error, such as a path that cannot be read, gives false, so the root counts as unreachable.
bool names_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

// Metadata with links followed; any error counts as not there.
bool names_regular_file(const std::filesystem::path& p) {
  std::error_code ec;
  const auto status = std::filesystem::status(p, ec);
  return !ec && std::filesystem::is_regular_file(status);
}

struct FileId {
  int64_t id = 0;
  int64_t media_id = 0;
};

}  // namespace

// `after_id` is exclusive, and an empty result means the walk is over. A NULL path is read as an
// empty blob, while an unreadable id or state ends the read with an error.
Result<std::vector<FilePathRow>, StorageError> read_file_path_page(sqlite3* db, int64_t after_id) {
  auto st = TRY(storage::Statement::prepare(db, kPageSql));
  st.bind(1, after_id);
  return st.collect_rows([](storage::Statement& s) -> Result<FilePathRow, StorageError> {
    FilePathRow row;
    row.id = TRY(s.integer(0));
    row.root_blob = s.column_opt_bytes(1).value_or(std::string{});
    row.relative_blob = s.column_opt_bytes(2).value_or(std::string{});
    row.state = TRY(s.text(3));
    return row;
  });
}

// Only reports differences and writes nothing. Rows in another state, with a path that does not
// decode, or under an unreachable root are passed over but still counted in `rows`. Without the
// root test, a disconnected drive would turn all its present files to missing.
PresenceCheck check_file_presence(const std::vector<FilePathRow>& page) {
  PresenceCheck out;
  out.rows = page.size();
  std::map<std::string, bool> root_there;  // by the decoded root path
  for (const auto& row : page) {
    if (row.state != kPresent && row.state != kMissing) continue;
    auto root = scan::decode_path_blob(row.root_blob);
    auto relative = scan::decode_path_blob(row.relative_blob);
    if (!root || !relative) continue;
    // Each root is tested once per page: 512 rows under one root cost a single folder test.
    auto [it, fresh] = root_there.try_emplace(*root, false);
    if (fresh) it->second = names_folder(*root);
    if (!it->second) continue;
    const bool exists = names_regular_file(std::filesystem::path(*root) / *relative);
    if (row.state == kPresent && !exists) out.changes.push_back({row.id, row.state, kMissing});
    if (row.state == kMissing && exists) out.changes.push_back({row.id, row.state, kPresent});
  }
  return out;
}

Result<FileStateCounts, StorageError> apply_file_states(
    sqlite3* db, const std::vector<FileStateChange>& changes) {
  FileStateCounts counts;
  auto st = TRY(storage::Statement::prepare(db, kSetStateSql));
  for (const auto& change : changes) {
    st.reset();
    st.bind(1, change.to).bind(2, change.id).bind(3, change.from);
    TRY(st.run());
    // Zero means the guard on the old state did not match, so the counts cover only rows that were
    // really updated.
    if (storage::changed_rows(db) == 0) continue;
    if (change.to == kMissing) {
      ++counts.missing;
    } else {
      ++counts.restored;
    }
  }
  return counts;
}

// Builds the JSON array that the batch select expands with json_each. With roots 3, 5 and 7 and no
// folder for 5, the result is "[3,7]"; with none reachable it is "[]", which selects no files.
Result<std::string, StorageError> reachable_root_ids(sqlite3* db) {
  auto st = TRY(storage::Statement::prepare(db, kRootsSql));
  std::string ids = "[";
  while (TRY(st.step())) {
    const int64_t id = TRY(st.integer(0));
    auto root = scan::decode_path_blob(st.column_opt_bytes(1).value_or(std::string{}));
    if (!root || !names_folder(*root)) continue;
    if (ids.size() > 1) ids += ',';
    ids += std::to_string(id);
  }
  ids += ']';
  return ids;
}

// The rows are collected before the first delete, so the select is not being stepped while its
// table changes. The result counts file entries, not media items, and 0 tells the caller that
// nothing is left.
Result<uint64_t, StorageError> remove_missing_batch(sqlite3* db, const std::string& root_ids) {
  auto select = TRY(storage::Statement::prepare(db, kMissingBatchSql));
  select.bind(1, root_ids);
  const auto rows = TRY(select.collect_rows([](storage::Statement& s) -> Result<FileId, StorageError> {
    return FileId{TRY(s.integer(0)), TRY(s.integer(1))};
  }));
  auto delete_file = TRY(storage::Statement::prepare(db, kDeleteFileSql));
  auto delete_media = TRY(storage::Statement::prepare(db, kDeleteOrphanMediaSql));
  for (const auto& row : rows) {
    // The file entry has to go first: the media delete checks for remaining entries and would
    // otherwise still find this one.
    delete_file.reset();
    delete_file.bind(1, row.id);
    TRY(delete_file.run());
    delete_media.reset();
    delete_media.bind(1, row.media_id);
    TRY(delete_media.run());
  }
  return static_cast<uint64_t>(rows.size());
}

// Each step is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.
asio::awaitable<Result<CleanMissingReport, StorageError>> sweep_missing_files(
    storage::Storage storage, bool remove, CleanMissingTrace* trace) {
  // An error on the way returns without this report, so its counts reach the caller only after a
  // complete pass. `trace` may be null; otherwise it must outlive the coroutine.
  CleanMissingReport report;
  int64_t after = 0;
  for (;;) {
    auto read_call = storage::read_on_lease(
        storage, "corvale::catalog_ext::tasks::clean_missing",
        [after](sqlite3* db) { return read_file_path_page(db, after); });
    auto page = co_await std::move(read_call);
    if (!page) co_return Err{std::move(page).error()};
    if (trace) trace->pages.push_back(page->size());
    if (page->empty()) break;
    // Must be taken before the page is moved into the blocking task below. For 1000 entries the
    // pages hold 512, 488 and 0 rows, and the empty one ends the loop.
    after = page->back().id;
    // The test runs off the runtime; a task that ends abnormally ends the
    // pass with its failure as an error value.
    std::optional<PresenceCheck> tested;
    try {
      auto check_call = runtime::run_blocking(
          [rows = std::move(page).value()] { return check_file_presence(rows); });
      tested = co_await std::move(check_call);
    } catch (const runtime::BlockingTaskFailed& e) {
      co_return Err{StorageError{storage::BlockingTask{e.what()}}};
    }
    PresenceCheck check = std::move(*tested);
    report.checked += check.rows;
    // A page without differences needs no write call.
    if (check.changes.empty()) continue;
    auto write_call = storage::catalogue_write(
        storage,
        [changes = std::move(check.changes)](sqlite3* db) -> Result<FileStateCounts, StorageError> {
          return apply_file_states(db, changes);
        });
    auto counts = co_await std::move(write_call);
    if (!counts) co_return Err{std::move(counts).error()};
    report.missing += counts->missing;
    report.restored += counts->restored;
  }
  if (remove) {
    // Reachability is determined once here, and all batches use the same list of roots.
    auto roots_call = storage::read_on_lease(
        storage, "corvale::catalog_ext::tasks::clean_missing", &reachable_root_ids);
    auto roots = co_await std::move(roots_call);
    if (!roots) co_return Err{std::move(roots).error()};
    for (;;) {
      // `ids` is copied for each round because the next one needs `roots` again. With 70 missing
      // files the batches remove 32, 32, 6 and 0.
      auto batch_call = storage::catalogue_write(
          storage, [ids = *roots](sqlite3* db) -> Result<uint64_t, StorageError> {
            return remove_missing_batch(db, ids);
          });
      auto removed = co_await std::move(batch_call);
      if (!removed) co_return Err{std::move(removed).error()};
      if (trace) trace->batches.push_back(*removed);
      if (*removed == 0) break;
      report.removed += *removed;
    }
  }
  co_return report;
}

}  // namespace corvale::catalog
