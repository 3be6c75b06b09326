// Fixtures of the root-operation tests: a catalogue in a temporary folder,
// a desktop state on a manual clock whose scan queue the test reads, and
// small writers of roots, works, media and files.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/desktop_state.h"
#include "dispatch_test_support.h"
#include "scan/path_blob.h"
#include "storage/storage.h"
#include "support/sql_literals.h"
#include "support/writer_sql.h"

namespace corvale::commands::testing {

// await_on_runtime for values that have no default (Result<...>).
template <class T>
T await_value(asio::awaitable<T> task) {
  auto wrapped = [](asio::awaitable<T> t) -> asio::awaitable<std::optional<T>> {
    co_return std::optional<T>(co_await std::move(t));
  };
  return *await_on_runtime(wrapped(std::move(task)));
}

inline void await_void(asio::awaitable<void> task) {
  auto wrapped = [](asio::awaitable<void> t) -> asio::awaitable<bool> {
    co_await std::move(t);
    co_return true;
  };
  await_on_runtime(wrapped(std::move(task)));
}

// Runs `sql` (several statements) in one write transaction.
inline void exec_write(const storage::Storage& s, const std::string& sql) {
  auto r = storage::write_transaction(
               s,
               [sql](sqlite3* db) -> Result<bool, storage::StorageError> {
                 char* msg = nullptr;
                 if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
                   std::string text = msg ? msg : "?";
                   sqlite3_free(msg);
                   throw std::runtime_error(text);
                 }
                 return true;
               },
               corvale::testing::kFixtureWriteBudget)
               .wait();
  if (!r) throw std::runtime_error("exec_write: " + storage::to_string(r.error()) + " in " + sql);
}

// One integer from a read.
inline int64_t query_int(const storage::Storage& s, const std::string& sql) {
  auto r = storage::write_transaction(
               s,
               [sql](sqlite3* db) -> Result<int64_t, storage::StorageError> {
                 sqlite3_stmt* st = nullptr;
                 if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
                   throw std::runtime_error(sqlite3_errmsg(db));
                 int64_t v = -1;
                 if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
                 sqlite3_finalize(st);
                 return v;
               },
               corvale::testing::kFixtureWriteBudget)
               .wait();
  if (!r) throw std::runtime_error("query_int: " + storage::to_string(r.error()));
  return *r;
}

inline std::string blob_literal(std::string_view path) {
  return corvale::testing::sql_blob(scan::encode_path_blob(path));
}

inline int64_t insert_root(const storage::Storage& s, const std::string& path,
                           std::optional<int64_t> parent = std::nullopt,
                           const std::string& access = "available") {
  exec_write(s,
             "INSERT INTO library_root(native_path,path_key,display_name,access_state,"
             "parent_root_id) VALUES(" +
                 blob_literal(path) + "," + blob_literal(path) + ",'" +
                 std::filesystem::path(path).filename().string() + "','" + access + "'," +
                 (parent ? std::to_string(*parent) : "NULL") + ")");
  return query_int(s, "SELECT max(id) FROM library_root");
}

inline int64_t insert_work(const storage::Storage& s, const std::string& title,
                           const std::string& rj_code = "") {
  exec_write(s, "INSERT INTO work(title,rj_code) VALUES('" + title + "'," +
                    (rj_code.empty() ? "NULL" : "'" + rj_code + "'") + ")");
  return query_int(s, "SELECT max(id) FROM work");
}

inline int64_t insert_media(const storage::Storage& s, std::optional<int64_t> work_id) {
  exec_write(s,
             "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) "
             "VALUES(" +
                 (work_id ? std::to_string(*work_id) : "NULL") + ",'audio','t','t',1,1)");
  return query_int(s, "SELECT max(id) FROM media_item");
}

inline int64_t insert_file(const storage::Storage& s, int64_t root_id, int64_t media_id,
                           const std::string& rel, const std::string& state = "present",
                           bool primary = true) {
  exec_write(s,
             "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
             "byte_size,mtime_ns,is_primary,state) VALUES(" +
                 std::to_string(media_id) + "," + std::to_string(root_id) + "," +
                 blob_literal(rel) + "," + blob_literal(rel) + ",'" + rel + "',1,1," +
                 (primary ? "1" : "0") + ",'" + state + "')");
  return query_int(s, "SELECT max(id) FROM file_entry");
}

inline void make_file(const std::filesystem::path& p, const std::string& body = "x") {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << body;
}

// A desktop state whose scan requests the test takes from `scans`.
// The catalogue runs on a clock of its own that never moves, so write
// budgets and the removal's soft limit never cut a test's transaction
// short, however slow the build (sanitizers) runs.
inline storage::Storage open_still_storage(const TempDir& dir) {
  return open_test_storage(dir, std::make_shared<ManualClock>());
}

struct RootsFixture {
  TempDir dir;
  storage::Storage storage = open_still_storage(dir);
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  ManualScheduler scheduler;
  std::shared_ptr<std::optional<services::ScanQueueReceiver>> scans =
      std::make_shared<std::optional<services::ScanQueueReceiver>>();
  DesktopState state = make_state();
  std::filesystem::path files = dir.path() / "files";

  DesktopState make_state() {
    DesktopStateOptions options;
    options.clock = clock;
    options.schedule = scheduler.scheduler();
    auto holder = scans;
    options.scan_driver = [holder](DesktopState, services::ScanQueueReceiver queue) {
      holder->emplace(std::move(queue));
    };
    auto s = new_desktop_state(storage, dir.path() / "data" / "preview-cache", std::move(options));
    if (!s) throw std::runtime_error(s.error());
    return std::move(s).value();
  }

  std::vector<services::ScanRequest> take_scans() {
    std::vector<services::ScanRequest> out;
    while (auto r = (*scans)->try_receive()) out.push_back(std::move(*r));
    return out;
  }

  records::LibraryProgress progress() { return read_scan_progress(state).value(); }

  // A folder under the test's files folder, created, canonical.
  std::string folder(const std::string& rel) {
    auto p = files / rel;
    std::filesystem::create_directories(p);
    return std::filesystem::canonical(p).string();
  }
};

}  // namespace corvale::commands::testing
