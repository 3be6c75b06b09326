// Row helpers for the folder-work and album tests: roots and files whose
// paths are stored as real path blobs, on any catalogue connection.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/stored_path.h"

namespace corvale::catalog::testing {

inline void bind_blob(sqlite3_stmt* stmt, int index, const std::vector<uint8_t>& blob) {
  static const uint8_t kEmpty = 0;
  sqlite3_bind_blob(stmt, index, blob.empty() ? &kEmpty : blob.data(),
                    static_cast<int>(blob.size()), SQLITE_TRANSIENT);
}

inline int64_t insert_root(sqlite3* db, std::string_view native_path,
                           std::string_view state = "available") {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db,
                               "INSERT INTO library_root(native_path,path_key,display_name,"
                               "access_state) VALUES(?1,?1,'root',?2)",
                               -1, &stmt, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  bind_blob(stmt, 1, encode_stored_path(native_path));
  sqlite3_bind_text(stmt, 2, std::string(state).c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return sqlite3_last_insert_rowid(db);
}

// A media item with one primary file; the display name is the last
// component of the path. `raw_blob` replaces the encoded path when given.
inline int64_t insert_file(sqlite3* db, int64_t root_id, std::string_view kind,
                           std::string_view relative_path, std::string_view state = "present",
                           std::optional<std::vector<uint8_t>> raw_blob = std::nullopt) {
  const std::string path(relative_path);
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db,
                               "INSERT INTO media_item(kind,title,normalized_title,created_ms,"
                               "updated_ms) VALUES(?1,?2,?2,1,1)",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(stmt, 1, std::string(kind).c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, name.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  const int64_t media_id = sqlite3_last_insert_rowid(db);
  EXPECT_EQ(sqlite3_prepare_v2(db,
                               "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,"
                               "display_name,byte_size,mtime_ns,state) "
                               "VALUES(?1,?2,?3,?3,?4,0,0,?5)",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  sqlite3_bind_int64(stmt, 1, media_id);
  sqlite3_bind_int64(stmt, 2, root_id);
  bind_blob(stmt, 3, raw_blob ? *raw_blob : encode_stored_path(path));
  sqlite3_bind_text(stmt, 4, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 5, std::string(state).c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return media_id;
}

inline void run_sql(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "") << "\n"
      << sql;
  sqlite3_free(message);
}

inline std::optional<int64_t> query_int(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db) << "\n"
      << sql;
  std::optional<int64_t> value;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
    value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

inline std::optional<std::string> query_text(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  std::optional<std::string> value;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  return value;
}

}  // namespace corvale::catalog::testing
