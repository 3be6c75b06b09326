// A small catalogue for the subtitle-queue tests: the migration scripts in
// memory with foreign keys off, so a case writes only the rows it is about
// (a chunk receipt without its runs, a file without its root).
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/clock.h"

#include "scan/path_blob.h"
#include "support/script_catalogue.h"
#include "support/sql_literals.h"

namespace corvale::commands::translation::testing {

using corvale::testing::exec_sql;

// A clock at `now` whose monotonic time jumps by `step` after `calm`
// readings: the cut of a request write that ran too long.
class JumpClock final : public Clock {
 public:
  JumpClock(int calm, std::chrono::nanoseconds step, int64_t now = 1'000'000)
      : calm_(calm), step_(step), now_(now) {}
  int64_t now_ms() const override { return now_; }
  Monotonic monotonic() const override {
    const int n = reads_++;
    return Monotonic(n >= calm_ ? step_ : std::chrono::nanoseconds(0));
  }

 private:
  int calm_;
  std::chrono::nanoseconds step_;
  int64_t now_;
  mutable std::atomic<int> reads_{0};
};

struct QueueCatalogue {
  sqlite3* db = corvale::testing::open_script_catalogue();
  QueueCatalogue() { exec_sql(db, "PRAGMA foreign_keys=OFF"); }
  ~QueueCatalogue() { sqlite3_close(db); }
  QueueCatalogue(const QueueCatalogue&) = delete;
  QueueCatalogue& operator=(const QueueCatalogue&) = delete;

  // An item of `kind` with its request columns ("NULL" for no time).
  void media(int64_t id, const std::string& kind = "audio", int wanted = 1,
             const std::string& wanted_ms = "NULL", const std::string& work = "NULL") {
    exec_sql(db,
             "INSERT INTO media_item(id,work_id,kind,title,normalized_title,created_ms,updated_ms,"
             "subtitle_wanted,subtitle_wanted_ms) VALUES(" +
                 std::to_string(id) + "," + work + ",'" + kind + "','t','t',1,1," +
                 std::to_string(wanted) + "," + wanted_ms + ")");
  }
  void file(int64_t id, int64_t media_id, int revision = 1, const std::string& state = "present",
            const std::string& path = "f") {
    exec_sql(db,
             "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
             "byte_size,mtime_ns,revision,state,is_primary) VALUES(" +
                 std::to_string(id) + "," + std::to_string(media_id) + ",1," +
                 corvale::testing::sql_blob(scan::encode_path_blob(path)) + ",CAST('k" +
                 std::to_string(id) + "' AS BLOB),'f',1,1," + std::to_string(revision) + ",'" +
                 state + "',1)");
  }
  void job(int64_t id, const std::string& key, int64_t file_id, int revision,
           const std::string& stage, const std::string& state, const std::string& payload = "{}") {
    exec_sql(db,
             "INSERT INTO job(id,idempotency_key,file_id,input_revision,stage,state,payload_json,"
             "lease_owner,lease_until_ms) VALUES(" +
                 std::to_string(id) + ",'" + key + "'," + std::to_string(file_id) + "," +
                 std::to_string(revision) + ",'" + stage + "','" + state + "','" + payload +
                 "','o',1)");
  }
  // An active run of `file_id` at revision 1 with `count` speech spans from
  // id `first_span` on.
  void speech(int64_t run_id, int64_t file_id, int64_t first_span, int count) {
    exec_sql(db,
             "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,config_digest,"
             "provider,precision,completed_ms,elapsed_ms) VALUES(" +
                 std::to_string(run_id) + "," + std::to_string(file_id) +
                 ",1,'audio','p','d','cpu','f32',1,0)");
    for (int i = 0; i < count; ++i) {
      exec_sql(db, "INSERT INTO analysis_span(id,run_id,ordinal,kind,start_ms,end_ms) VALUES(" +
                       std::to_string(first_span + i) + "," + std::to_string(run_id) + "," +
                       std::to_string(i) + ",'speech',0,1)");
    }
  }
  // A chunk receipt of `parent` owning up to `owned_end_ms`.
  void receipt(int64_t parent, int64_t child, int64_t owned_end_ms) {
    exec_sql(db,
             "INSERT INTO audio_chunk_receipt(parent_job_id,chunk_index,child_job_id,asr_run_id,"
             "acoustic_run_id,start_ms,end_ms,owned_end_ms,is_last) VALUES(" +
                 std::to_string(parent) + "," + std::to_string(child) + "," +
                 std::to_string(child) + ",1,1,0," + std::to_string(owned_end_ms) + "," +
                 std::to_string(owned_end_ms) + ",0)");
  }
  void setting(const std::string& key, const std::string& value_json) {
    exec_sql(db, "INSERT OR REPLACE INTO app_setting(key,value_json,updated_ms) VALUES('" + key +
                     "','" + value_json + "',1)");
  }
  // The integer of a one-row, one-column statement.
  int64_t integer(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db) << "\n"
        << sql;
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW) << sqlite3_errmsg(db);
    const int64_t value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return value;
  }
};

}  // namespace corvale::commands::translation::testing
