#include "catalog_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace corvale::catalog::testing {
namespace {

// The tables and columns of the catalogue that work linking reads and
// writes, with their keys and constraints.
constexpr const char* kSchema = R"sql(
PRAGMA foreign_keys = ON;
CREATE TABLE library_root (
  id INTEGER PRIMARY KEY, native_path BLOB NOT NULL, path_key BLOB NOT NULL UNIQUE,
  display_name TEXT NOT NULL, access_state TEXT NOT NULL DEFAULT 'available',
  last_scan_epoch INTEGER NOT NULL DEFAULT 0,
  parent_root_id INTEGER REFERENCES library_root(id) ON DELETE SET NULL) STRICT;
CREATE TABLE organization (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('studio','circle','publisher','other')),
  parent_id INTEGER REFERENCES organization(id) ON DELETE SET NULL) STRICT;
CREATE TABLE work (
  id INTEGER PRIMARY KEY, title TEXT NOT NULL,
  organization_id INTEGER REFERENCES organization(id) ON DELETE SET NULL,
  work_type TEXT NOT NULL DEFAULT 'other'
    CHECK (work_type IN ('voice','music','comic','illustration','video','other')),
  rj_code TEXT UNIQUE CHECK (rj_code IS NULL OR (substr(rj_code,1,2)='RJ'
    AND length(rj_code) BETWEEN 8 AND 12 AND substr(rj_code,3) NOT GLOB '*[^0-9]*')),
  catalog_state TEXT NOT NULL DEFAULT 'local'
    CHECK (catalog_state IN ('local','user_confirmed','provider_verified')),
  metadata_source TEXT NOT NULL DEFAULT 'local') STRICT;
CREATE TABLE media_item (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  work_id INTEGER REFERENCES work(id) ON DELETE SET NULL,
  kind TEXT NOT NULL CHECK (kind IN ('image','video','audio')),
  title TEXT NOT NULL, normalized_title TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'main' CHECK (role IN ('main','cover','track','page','bonus')),
  track_number INTEGER CHECK (track_number IS NULL OR track_number > 0),
  created_ms INTEGER NOT NULL, updated_ms INTEGER NOT NULL,
  revision INTEGER NOT NULL DEFAULT 1) STRICT;
CREATE TABLE file_entry (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  media_id INTEGER NOT NULL REFERENCES media_item(id) ON DELETE CASCADE,
  root_id INTEGER NOT NULL REFERENCES library_root(id),
  relative_path BLOB NOT NULL, path_key BLOB NOT NULL, display_name TEXT NOT NULL,
  byte_size INTEGER NOT NULL DEFAULT 0, mtime_ns INTEGER NOT NULL DEFAULT 0,
  revision INTEGER NOT NULL DEFAULT 1,
  state TEXT NOT NULL DEFAULT 'present', is_primary INTEGER NOT NULL DEFAULT 1,
  UNIQUE (root_id, path_key)) STRICT;
CREATE TABLE analysis_run (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL REFERENCES file_entry(id) ON DELETE CASCADE,
  file_revision INTEGER NOT NULL, stage TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1) STRICT;
CREATE TABLE product_candidate (
  id INTEGER PRIMARY KEY,
  media_id INTEGER NOT NULL REFERENCES media_item(id) ON DELETE CASCADE,
  run_id INTEGER REFERENCES analysis_run(id) ON DELETE CASCADE,
  raw_text TEXT NOT NULL, normalized_code TEXT NOT NULL,
  source TEXT NOT NULL CHECK (source IN ('filename','folder','ocr','sidecar','user')),
  confidence_bp INTEGER CHECK (confidence_bp IS NULL OR confidence_bp BETWEEN 0 AND 10000),
  status TEXT NOT NULL DEFAULT 'suggested' CHECK (status IN ('suggested','accepted','rejected')),
  evidence_key TEXT NOT NULL,
  detail_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(detail_json)),
  UNIQUE (media_id, evidence_key, normalized_code)) STRICT;
CREATE TABLE work_product_code (
  code TEXT PRIMARY KEY CHECK (substr(code,1,2) IN ('RJ','VJ','BJ')
    AND length(code) BETWEEN 8 AND 12 AND substr(code,3) NOT GLOB '*[^0-9]*'),
  work_id INTEGER NOT NULL REFERENCES work(id) ON DELETE CASCADE,
  confirmed_by TEXT NOT NULL CHECK (confirmed_by IN ('path','path_and_ocr','user','legacy'))
) STRICT;
CREATE TABLE folder_work (
  work_id INTEGER PRIMARY KEY REFERENCES work(id) ON DELETE CASCADE,
  root_id INTEGER NOT NULL REFERENCES library_root(id) ON DELETE CASCADE,
  relative_path BLOB NOT NULL, UNIQUE (root_id, relative_path)) STRICT;
)sql";

}  // namespace

CatalogFixture::CatalogFixture() {
  EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
  exec(kSchema);
}

CatalogFixture::~CatalogFixture() { sqlite3_close(db_); }

void CatalogFixture::exec(std::string_view sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << "\n" << sql;
  sqlite3_free(message);
}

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
  exec("INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name) VALUES(" +
       std::to_string(media_id) + "," + std::to_string(root_id_) + ",CAST('" + p +
       "' AS BLOB),CAST('" + p + "' AS BLOB),'" + p + "')");
  return media_id;
}

int64_t CatalogFixture::file_of(int64_t media_id) {
  return int_value("SELECT id FROM file_entry WHERE media_id=" + std::to_string(media_id))
      .value_or(0);
}

int64_t CatalogFixture::add_ocr_run(int64_t media_id, bool active) {
  const int64_t file_id = file_of(media_id);
  exec("INSERT INTO analysis_run(file_id,file_revision,stage,active) SELECT id,revision,'ocr'," +
       std::to_string(active ? 1 : 0) + " FROM file_entry WHERE id=" + std::to_string(file_id));
  return sqlite3_last_insert_rowid(db_);
}

}  // namespace corvale::catalog::testing
