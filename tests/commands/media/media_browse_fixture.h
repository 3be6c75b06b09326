// A real catalogue (open_storage in a fresh temporary folder) for the
// browsing command tests, with helpers that write rows through the writer
// and read single values back on a leased connection.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/text_fold.h"
#include "storage/connection.h"
#include "storage/storage.h"
#include "support/sql_literals.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"

namespace corvale::commands::testing {

// Turns text into an SQL literal, so the helpers can join titles and names into a statement
// without quoting by hand.
inline std::string q(std::string_view text) { return corvale::testing::sql_text(text); }

// Each test gets its own catalogue with one root and three processors. Helpers write through the
// single path in exec, which waits for the commit, so a read or a command that follows sees the
// rows.
class MediaBrowseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::StorageConfig config;
    config.read_connections = 2;
    auto s = storage::open_storage(dir_ / "catalog.sqlite", config);
    ASSERT_TRUE(s.ok()) << storage::to_string(s.error());
    storage_.emplace(std::move(s).value());
    // Root 1 is the default root of add_media; a test that passes another root id has to insert
    // that root first.
    exec(
        "INSERT INTO library_root(id,native_path,path_key,display_name) "
        "VALUES(1,X'2F006C00',X'2F006C00','lib')");
    // The processors add_run can name. 'tagger' is its default; the others are for runs that pass
    // a processor id.
    exec(
        "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
        "VALUES('tagger','onnx','t','1','MIT','{}'),('sidecar:srt','native','s','1','MIT','{}'),"
        "('whisper-x','whisper','w','1','MIT','{}')");
  }
  // Closes the catalogue here, while the temporary folder that holds it still exists.
  void TearDown() override { storage_.reset(); }

  const storage::Storage& store() const { return *storage_; }

  // Runs the batch in one write transaction and keeps the last row id for insert(). A failed
  // ASSERT ends only this helper, not the test that called it.
  void exec(const std::string& sql) {
    auto r = storage::write_transaction(
                 *storage_,
                 [sql](sqlite3* db) -> Result<int64_t, storage::StorageError> {
                   TRY(storage::exec_batch(db, sql));
                   // Read inside the transaction on the writer's own connection, because SQLite
                   // keeps this id per connection.
                   return static_cast<int64_t>(sqlite3_last_insert_rowid(db));
                 },
                 corvale::testing::kFixtureWriteBudget)
                 .wait();
    ASSERT_TRUE(r.ok()) << storage::to_string(r.error()) << "\n" << sql;
    last_id_ = r.ok() ? r.value() : 0;
  }
  // Meant for statements that insert a row: SQLite does not change the last row id for an UPDATE
  // or DELETE, so the result would belong to an earlier insert.
  int64_t insert(const std::string& sql) {
    exec(sql);
    return last_id_;
  }

  // Returns nullopt when the query fails, without failing the test; only a failed lease does that.
  // The lease ends with the function.
  std::optional<int64_t> int_value(const std::string& sql) {
    auto lease = storage::lease_read_connection(store().read_pool(), "tests::int_value");
    EXPECT_TRUE(lease.ok());
    if (!lease.ok()) return std::nullopt;
    auto v = storage::query_int64(lease->connection(), sql);
    if (!v.ok()) return std::nullopt;
    return v.value();
  }

  // A media item with one primary file in root 1; returns its id.
  int64_t add_media(std::string_view title, int64_t created_ms, std::string_view kind = "audio",
                    std::optional<int64_t> work_id = std::nullopt, int64_t root_id = 1,
                    std::string_view state = "present") {
    // The title is stored unchanged as its own normalized form; a test that depends on
    // normalization has to pass text that is already normalized. The id is kept in a local because
    // add_file below inserts another row and moves last_id_.
    const int64_t id = insert(
        "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms,work_id) "
        "VALUES(" +
        q(kind) + "," + q(title) + "," + q(title) + "," + std::to_string(created_ms) + ",1," +
        (work_id ? std::to_string(*work_id) : "NULL") + ")");
    add_file(id, root_id, true, state);
    return id;
  }
  int64_t add_file(int64_t media_id, int64_t root_id, bool primary,
                   std::string_view state = "present", int64_t byte_size = 100) {
    // Paths run f1, f2 and so on across the whole test, so files in one root do not collide
    // whichever media they belong to.
    const std::string path = "f" + std::to_string(++files_);
    return insert(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns,state,is_primary,mime,duration_ms) VALUES(" +
        std::to_string(media_id) + "," + std::to_string(root_id) + ",CAST(" + q(path) +
        " AS BLOB),CAST(" + q(path) + " AS BLOB)," + q(path + ".mp3") + "," +
        std::to_string(byte_size) + ",0," + q(state) + "," + (primary ? "1" : "0") +
        ",'audio/mpeg',1000)");
  }
  // Gives 0 when the media has no primary file.
  int64_t primary_file(int64_t media_id) {
    return int_value("SELECT id FROM file_entry WHERE is_primary=1 AND media_id=" +
                     std::to_string(media_id))
        .value_or(0);
  }
  int64_t add_work(std::string_view title) {
    return insert("INSERT INTO work(title) VALUES(" + q(title) + ")");
  }
  int64_t add_tag(std::string_view ns, std::string_view key, std::string_view name) {
    return insert("INSERT INTO tag(namespace,canonical_key,display_name) VALUES(" + q(ns) + "," +
                  q(key) + "," + q(name) + ")");
  }
  // accepted=false still writes a row, which records a refusal and differs from having no manual
  // tag.
  void add_manual_tag(int64_t media_id, int64_t tag_id, bool accepted = true) {
    exec("INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) VALUES(" +
         std::to_string(media_id) + "," + std::to_string(tag_id) + "," + (accepted ? "1" : "0") +
         ",1)");
  }
  // An active run of the media's primary file at its current revision.
  int64_t add_run(int64_t media_id, std::string_view stage = "tags",
                  std::string_view processor = "tagger") {
    // The media needs a primary file. With an id of 0 the SELECT below matches nothing, so no run
    // is inserted and the returned id is not a new one.
    const int64_t file = primary_file(media_id);
    return insert(
        "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
        "precision,completed_ms,elapsed_ms) SELECT id,revision," +
        q(stage) + "," + q(processor) + ",'d" + std::to_string(++runs_) +
        "','cpu','fp32',1,1 FROM file_entry WHERE id=" + std::to_string(file));
  }
  void add_evidence(int64_t run_id, int64_t tag_id, int64_t confidence,
                    std::string_view decision = "accepted") {
    exec("INSERT INTO tag_evidence(run_id,tag_id,confidence_bp,decision) VALUES(" +
         std::to_string(run_id) + "," + std::to_string(tag_id) + "," + std::to_string(confidence) +
         "," + q(decision) + ")");
  }
  // The digest is placed in a blob literal, so it needs an even number of hex digits: "0aff"
  // becomes two bytes. The revision is copied from the file row, which ties the fingerprint to the
  // file's present state.
  void add_fingerprint(int64_t file_id, std::string_view algorithm, std::string_view digest_hex) {
    exec(
        "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) SELECT id,"
        "revision," +
        q(algorithm) + ",X'" + std::string(digest_hex) +
        "',1 FROM file_entry WHERE id=" + std::to_string(file_id));
  }

 private:
  // Declared before storage_, so it is destroyed after it.
  corvale::testing::TempDir dir_;
  std::optional<storage::Storage> storage_;
  int64_t last_id_ = 0;
  int files_ = 0;
  int runs_ = 0;
};

}  // namespace corvale::commands::testing
