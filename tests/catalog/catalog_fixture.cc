#include "catalog_fixture.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/schema/scripts.h"
#include "support/script_catalogue.h"

namespace corvale::catalog::testing {

CatalogFixture::CatalogFixture() {
  // The catalogue's own migration scripts, from version 0 to the current one.
  db_ = corvale::testing::open_script_catalogue();
  EXPECT_EQ(int_value("PRAGMA user_version"), storage::kSchemaVersion);
  exec(
      "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
      "VALUES('ocr-test','onnx','ocr','1','MIT','{}')");
}

CatalogFixture::~CatalogFixture() { sqlite3_close(db_); }

void CatalogFixture::exec(std::string_view sql) { corvale::testing::exec_sql(db_, sql); }

std::optional<int64_t> CatalogFixture::int_value(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db_);
  std::optional<int64_t> value;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
    value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

std::optional<std::string> CatalogFixture::text_value(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db_);
  std::optional<std::string> value;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
    value = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  return value;
}

int64_t CatalogFixture::add_root() {
  exec("INSERT INTO library_root(native_path,path_key,display_name) VALUES(X'2F00',X'2F00','lib')");
  return sqlite3_last_insert_rowid(db_);
}

int64_t CatalogFixture::add_media(std::string_view kind, std::string_view path) {
  if (root_id_ == 0) root_id_ = add_root();
  const std::string p(path);
  exec("INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) VALUES('" +
       std::string(kind) + "','" + p + "','" + p + "',1,1)");
  const int64_t media_id = sqlite3_last_insert_rowid(db_);
  exec(
      "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns) VALUES(" +
      std::to_string(media_id) + "," + std::to_string(root_id_) + ",CAST('" + p +
      "' AS BLOB),CAST('" + p + "' AS BLOB),'" + p + "',0,0)");
  return media_id;
}

int64_t CatalogFixture::file_of(int64_t media_id) {
  return int_value("SELECT id FROM file_entry WHERE media_id=" + std::to_string(media_id))
      .value_or(0);
}

int64_t CatalogFixture::add_ocr_run(int64_t media_id, bool active) {
  const int64_t file_id = file_of(media_id);
  ++runs_;
  exec(
      "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
      "precision,active,completed_ms,elapsed_ms) SELECT id,revision,'ocr','ocr-test','digest" +
      std::to_string(runs_) + "','cpu','fp32'," + std::to_string(active ? 1 : 0) +
      ",1,1 FROM file_entry WHERE id=" + std::to_string(file_id));
  return sqlite3_last_insert_rowid(db_);
}

}  // namespace corvale::catalog::testing
