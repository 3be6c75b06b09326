// A work's stored store row as the interface shows it, and the address of a
// product's store page.
//
//   std::optional<DlsiteWork> row = TRY(load_store_work(db, work_id, host));
//   std::string json = write_dlsite_work(row);          // null, or the object
//   auto url = store_work_url(host, code);             // "DLSITE_CODE" when refused
//
// The row read is the one stored under the work's own store code, whatever
// work it is attached to; only without one, a row attached to the work by
// work_id. A read-only copy: nothing in the catalogue changes.
#pragma once  // Map: docs/architecture.md#dlsite

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/store_records.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::dlsite {

// The refusal of a product code that is_store_code does not accept.
inline constexpr std::string_view kBadStoreCode = "DLSITE_CODE";

// "https://<host>/maniax/work/=/product_id/<code>.html", the code unchanged.
std::string store_page_url(std::string_view host, std::string_view code);
// The page of an accepted code (is_store_code), else "DLSITE_CODE".
Result<std::string, std::string> store_work_url(std::string_view host, std::string_view code);

struct DlsiteWork {
  std::string code;
  std::string url;  // the page of this row's own code
  std::string state;
  std::optional<std::string> title;
  std::optional<std::string> title_kana;
  std::optional<std::string> circle_name;  // no circle without a name
  std::optional<std::string> circle_id;
  std::vector<records::Creator> creators;  // empty when the column is no such list
  std::optional<std::string> release_date;
  std::optional<std::string> work_type;
  std::optional<std::string> work_type_label;
  std::optional<int64_t> age_category;
  std::vector<std::string> translations;  // empty when the column is no list of texts
  std::vector<std::string> genres;        // the same
  int64_t fetched_ms = 0;
  friend bool operator==(const DlsiteWork&, const DlsiteWork&) = default;
};

// The work's store code, then at most one row by that code or by work_id,
// both on `db`. A work that does not exist, or has no row, is none.
Result<std::optional<DlsiteWork>, storage::StorageError> load_store_work(sqlite3* db,
                                                                        int64_t work_id,
                                                                        std::string_view host);

// null, or {"code","url","state","title","titleKana","circle":null|{"name",
// "id"},"creators","releaseDate","workType","workTypeLabel","ageCategory",
// "translations","genres","fetchedMs"} with every key present.
std::string write_dlsite_work(const std::optional<DlsiteWork>& work);

}  // namespace corvale::dlsite
