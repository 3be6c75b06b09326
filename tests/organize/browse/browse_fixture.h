// A catalogue for the browse tests, opened by the storage engine in a
// temporary folder, with writers for the rows the browse queries read and
// a reader of the lease labels in the reads log (every lease is logged: the
// slow-read threshold is 0).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "support/await_task.h"
#include "support/sql_literals.h"
#include "support/temp_dir.h"

namespace corvale::organize::browse::testing {

using corvale::testing::await_on_runtime;
using corvale::testing::sql_text;

// Fixture writes are not what the tests time: a loaded machine must not
// roll them back.
inline constexpr std::chrono::seconds kFixtureBudget{60};

class BrowseCatalogue : public ::testing::Test {
 protected:
  BrowseCatalogue() : storage_(open()) {
    exec(
        "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F72',"
        "X'2F72','r')");
  }

  // Runs `sql` (several statements) in one write transaction; the rowid of
  // the last row inserted.
  int64_t exec(const std::string& sql) {
    auto r = storage::write_transaction(
                 storage_,
                 [sql](sqlite3* db) -> Result<int64_t, storage::StorageError> {
                   char* msg = nullptr;
                   const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
                   std::string text = msg ? msg : "";
                   sqlite3_free(msg);
                   if (rc != SQLITE_OK)
                     return Err{storage::StorageError(storage::sqlite_failure(rc, text))};
                   return sqlite3_last_insert_rowid(db);
                 },
                 kFixtureBudget)
                 .wait();
    if (!r) throw std::runtime_error(storage::to_string(r.error()) + " in " + sql);
    return *r;
  }

  int64_t work(std::optional<int64_t> org = std::nullopt,
               std::optional<std::string> rj = std::nullopt) {
    return exec("INSERT INTO work(title,organization_id,rj_code) VALUES('w'," +
                (org ? std::to_string(*org) : "NULL") + "," + (rj ? sql_text(*rj) : "NULL") + ")");
  }

  // A media item of the work with one file entry.
  int64_t media(std::optional<int64_t> work_id, const std::string& state = "present",
                int primary = 1) {
    const int64_t id = exec(
        "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) "
        "VALUES(" +
        (work_id ? std::to_string(*work_id) : "NULL") + ",'audio','t','t',1,1)");
    exec(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns,state,is_primary) VALUES(" +
        std::to_string(id) + ",1,X'61',CAST(" + sql_text("k" + std::to_string(id)) +
        " AS BLOB),'f',1,1," + sql_text(state) + "," + std::to_string(primary) + ")");
    return id;
  }

  // A work with one present primary file.
  int64_t live_work(std::optional<int64_t> org = std::nullopt) {
    const int64_t w = work(org);
    media(w);
    return w;
  }

  int64_t person(const std::string& name) {
    return exec("INSERT INTO contributor(name,kind) VALUES(" + sql_text(name) + ",'person')");
  }

  void credit(int64_t work_id, int64_t person_id, const std::string& role) {
    exec("INSERT INTO work_credit VALUES(" + std::to_string(work_id) + "," +
         std::to_string(person_id) + "," + sql_text(role) + ")");
  }

  int64_t org(const std::string& name, const std::string& kind = "circle") {
    return exec("INSERT INTO organization(name,kind) VALUES(" + sql_text(name) + "," +
                sql_text(kind) + ")");
  }

  int64_t tag(const std::string& ns, const std::string& name) {
    return exec("INSERT INTO tag(namespace,canonical_key,display_name) VALUES(" + sql_text(ns) +
                "," + sql_text(name + std::to_string(++keys_)) + "," + sql_text(name) + ")");
  }

  void tag_media(int64_t media_id, int64_t tag_id, int accepted = 1) {
    exec("INSERT INTO manual_tag VALUES(" + std::to_string(media_id) + "," +
         std::to_string(tag_id) + "," + std::to_string(accepted) + ",1)");
  }

  // A store record in state 'ok' linked by work id.
  void store(const std::string& code, std::optional<int64_t> work_id, int age,
             const std::string& type = "SOU", std::optional<std::string> label = std::nullopt) {
    exec(
        "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,work_type,work_type_label,"
        "age_category) VALUES(" +
        sql_text(code) + "," + (work_id ? std::to_string(*work_id) : "NULL") + ",'ok',1," +
        sql_text(type) + "," + (label ? sql_text(*label) : "NULL") + "," + std::to_string(age) +
        ")");
  }

  // The "library.all_ages_only" setting; none removes the row.
  void all_ages_only(std::optional<std::string> json) {
    exec("DELETE FROM app_setting WHERE key='library.all_ages_only'");
    if (json)
      exec("INSERT INTO app_setting VALUES('library.all_ages_only'," + sql_text(*json) + ",1)");
  }

  void evidence(int64_t work_id, const std::string& status) {
    exec(
        "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,status,"
        "updated_ms) VALUES(" +
        std::to_string(work_id) + ",'genre','v'," + sql_text("k" + std::to_string(++keys_)) +
        ",'folder',5000," + sql_text(status) + ",1)");
  }

  // The labels of the leases taken so far, in order.
  std::vector<std::string> lease_labels() const {
    std::vector<std::string> labels;
    std::ifstream log(storage_.read_pool()->reads_log_path());
    std::string line;
    while (std::getline(log, line)) labels.push_back(line.substr(line.rfind(' ') + 1));
    return labels;
  }

  const storage::Storage& storage() const { return storage_; }

 private:
  storage::Storage open() {
    storage::StorageConfig config;
    config.read_connections = 2;
    config.slow_read_threshold = std::chrono::milliseconds(0);
    auto s = storage::open_storage(dir_ / "catalog.sqlite", config);
    if (!s.ok()) throw std::runtime_error("open_storage: " + storage::to_string(s.error()));
    return std::move(s).value();
  }

  corvale::testing::TempDir dir_;
  storage::Storage storage_;
  int64_t keys_ = 0;  // makes unique keys
};

}  // namespace corvale::organize::browse::testing
