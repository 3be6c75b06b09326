// An in-memory catalogue built by the catalogue's migration scripts for the
// work-linking tests, with helpers to add
// rows and read single values back.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvale::catalog::testing {

class CatalogFixture {
 public:
  CatalogFixture();
  ~CatalogFixture();
  CatalogFixture(const CatalogFixture&) = delete;
  CatalogFixture& operator=(const CatalogFixture&) = delete;

  sqlite3* db() const { return db_; }

  // Runs SQL and fails the test on error.
  void exec(std::string_view sql);
  // The first column of the first row as an integer / text; none when there
  // is no row or the value is NULL.
  std::optional<int64_t> int_value(std::string_view sql);
  std::optional<std::string> text_value(std::string_view sql);

  int64_t add_root();
  // A media item with one primary file at `path` below the root.
  int64_t add_media(std::string_view kind, std::string_view path);
  int64_t file_of(int64_t media_id);
  // An OCR analysis run of the media item's file at its current revision.
  int64_t add_ocr_run(int64_t media_id, bool active = true);

 private:
  sqlite3* db_ = nullptr;
  int64_t root_id_ = 0;
  int runs_ = 0;
};

}  // namespace corvale::catalog::testing
