// An in-memory catalogue built by the schema scripts, with helpers that add
// the rows the works, tracks, transcript and removal queries read.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/path_blob.h"
#include "support/script_catalogue.h"
#include "support/sql_literals.h"

namespace corvale::commands::testing {

// The path blob of a native path, as the row records hold it.
inline std::vector<uint8_t> encode_path_blob(std::string_view native) {
  const std::string blob = scan::encode_path_blob(native);
  return std::vector<uint8_t>(blob.begin(), blob.end());
}

inline std::string hex_blob(const std::vector<uint8_t>& bytes) {
  return corvale::testing::sql_blob(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// SQL text literal with quotes doubled.
inline std::string lit(std::string_view text) { return corvale::testing::sql_text(text); }

inline std::string opt(std::optional<int64_t> v) { return v ? std::to_string(*v) : "NULL"; }

class BrowseDb {
 public:
  BrowseDb() {
    db_ = corvale::testing::open_script_catalogue();
    exec(
        "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
        "VALUES('asr','whisper','asr','1','MIT','{}')");
  }
  ~BrowseDb() { sqlite3_close(db_); }
  BrowseDb(const BrowseDb&) = delete;
  BrowseDb& operator=(const BrowseDb&) = delete;

  sqlite3* db() const { return db_; }

  void exec(std::string_view sql) { corvale::testing::exec_sql(db_, sql); }
  int64_t insert(std::string_view sql) {
    exec(sql);
    return sqlite3_last_insert_rowid(db_);
  }

  int64_t add_root(std::string_view native_path = "/lib", std::string_view state = "available",
                   std::optional<int64_t> parent = std::nullopt) {
    const std::string blob = hex_blob(encode_path_blob(native_path));
    return insert(
        "INSERT INTO library_root(native_path,path_key,display_name,access_state,"
        "parent_root_id) VALUES(" +
        blob + "," + blob + "," + lit(native_path) + "," + lit(state) + "," + opt(parent) + ")");
  }

  int64_t add_work(std::string_view title, std::optional<std::string> rj_code = std::nullopt) {
    return insert("INSERT INTO work(title,rj_code) VALUES(" + lit(title) + "," +
                  (rj_code ? lit(*rj_code) : "NULL") + ")");
  }

  struct Media {
    std::string kind = "audio";
    std::optional<int64_t> work_id;
    std::string role = "main";
    std::optional<int64_t> track;
    std::optional<int64_t> disc;
    std::string path;  // empty: a fresh name
    std::string state = "present";
    std::optional<int64_t> root_id;
    std::string title = "title";
  };
  // A media item with its primary file.
  int64_t add_media(const Media& m) {
    if (!m.root_id && default_root_ == 0) default_root_ = add_root();
    const int64_t root = m.root_id.value_or(default_root_);
    const int64_t id = insert(
        "INSERT INTO media_item(kind,title,normalized_title,work_id,role,track_number,disc_number,"
        "created_ms,updated_ms) VALUES(" +
        lit(m.kind) + "," + lit(m.title) + "," + lit(m.title) + "," + opt(m.work_id) + "," +
        lit(m.role) + "," + opt(m.track) + "," + opt(m.disc) + ",1,1)");
    add_file(id, root, m.path.empty() ? "file" + std::to_string(id) : m.path, m.state, true);
    return id;
  }
  int64_t add_file(int64_t media_id, int64_t root_id, std::string_view path,
                   std::string_view state = "present", bool primary = false,
                   int64_t byte_size = 10) {
    const std::string blob = hex_blob(encode_path_blob(path));
    return insert(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
        "byte_size,mtime_ns,state,is_primary) VALUES(" +
        std::to_string(media_id) + "," + std::to_string(root_id) + "," + blob + "," + blob + "," +
        lit(path.substr(path.rfind('/') + 1)) + "," + std::to_string(byte_size) + ",0," +
        lit(state) + "," + (primary ? "1" : "0") + ")");
  }
  int64_t primary_file(int64_t media_id) {
    return int_value("SELECT id FROM file_entry WHERE is_primary=1 AND media_id=" +
                     std::to_string(media_id));
  }
  int64_t default_root() {
    if (default_root_ == 0) default_root_ = add_root();
    return default_root_;
  }

  int64_t add_run(int64_t file_id, std::string_view stage = "asr/chunk-0", bool active = true,
                  std::optional<int64_t> revision = std::nullopt) {
    const std::string rev =
        revision ? std::to_string(*revision)
                 : "(SELECT revision FROM file_entry WHERE id=" + std::to_string(file_id) + ")";
    return insert(
        "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
        "provider,precision,active,completed_ms,elapsed_ms) VALUES(" +
        std::to_string(file_id) + "," + rev + "," + lit(stage) + ",'asr','d" +
        std::to_string(++runs_) + "','cpu','f32'," + (active ? "1" : "0") + ",1,0)");
  }
  int64_t add_span(int64_t run_id, int64_t start, int64_t end, std::string_view text,
                   std::string_view kind = "speech") {
    return insert("INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) VALUES(" +
                  std::to_string(run_id) + "," + std::to_string(++ordinal_) + "," + lit(kind) +
                  "," + std::to_string(start) + "," + std::to_string(end) + "," + lit(text) + ")");
  }
  void add_translation(int64_t span_id, std::string_view lang, std::string_view revision,
                       std::string_view text, int64_t created_ms = 1) {
    exec(
        "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,created_ms) "
        "VALUES(" +
        std::to_string(span_id) + "," + lit(lang) + "," + lit(revision) + "," + lit(text) + "," +
        std::to_string(created_ms) + ")");
  }

  int64_t int_value(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
    int64_t v = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW) v = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return v;
  }

 private:
  sqlite3* db_ = nullptr;
  int64_t default_root_ = 0;
  int runs_ = 0;
  int ordinal_ = 0;
};

}  // namespace corvale::commands::testing
