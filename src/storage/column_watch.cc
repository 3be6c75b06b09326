// The pre-update hook is declared only with this switch; Debian's SQLite is
// built with it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "storage/column_watch.h"

#include <cstring>
#include <string>
#include <vector>

#include "storage/storage.h"

namespace corvale::storage {

namespace {

struct WatchedColumns {
  Watch watch;
  const char* table;
  std::vector<const char*> columns;
};

// What each watch sees. A list of media by kind, favourite mark or neither
// reads the first three alone: which items have a present primary file, and
// their kind, mark and place in (created_ms, id) order; a tag's list reads
// the tag rows besides; a text search reads the tag rows and the text
// sources besides; a list under the all-ages condition, of a root or with a
// condition on the items' works reads that condition's sources besides (the
// full-text index changes only with search_document, through its triggers,
// and its own tables are watched too in case it is written directly).
const std::vector<WatchedColumns>& watched_columns() {
  static const std::vector<WatchedColumns> all = {
      {Watch::MediaListing, "media_item", {"kind", "created_ms"}},
      {Watch::MediaFavorite, "media_item", {"favorite"}},
      {Watch::FileListing, "file_entry", {"media_id", "is_primary", "state"}},
      {Watch::TagListing, "manual_tag", {}},
      {Watch::TagListing, "tag", {}},
      {Watch::TagListing, "analysis_run", {}},
      {Watch::TagListing, "tag_evidence", {}},
      {Watch::TagListing, "file_entry", {"media_id", "revision"}},
      {Watch::TextListing, "media_item", {"title", "work_id"}},
      {Watch::TextListing, "search_document", {}},
      {Watch::TextListing, "search_fts_data", {}},
      {Watch::TextListing, "search_fts_idx", {}},
      {Watch::TextListing, "work", {}},
      {Watch::TextListing, "work_product_code", {}},
      {Watch::TextListing, "work_credit", {}},
      {Watch::TextListing, "contributor", {}},
      {Watch::TextListing, "organization", {}},
      {Watch::TextListing, "dlsite_work", {}},
      {Watch::TextListing, "product_candidate", {}},
      {Watch::AgeListing, "media_item", {"work_id"}},
      {Watch::AgeListing, "app_setting", {}},
      {Watch::AgeListing, "dlsite_work", {}},
      {Watch::AgeListing, "work", {"rj_code"}},
      {Watch::AgeListing, "work_product_code", {}},
      {Watch::RootListing, "file_entry", {"media_id", "root_id"}},
      {Watch::RootListing, "library_root", {"native_path", "parent_root_id"}},
      {Watch::WorkListing, "media_item", {"work_id", "organization_id"}},
      {Watch::WorkListing, "work", {"rj_code", "organization_id"}},
      {Watch::WorkListing, "work_credit", {}},
      {Watch::WorkListing, "shelf_work", {}},
      {Watch::WorkListing, "dlsite_work", {}},
      {Watch::WorkListing, "work_product_code", {}},
  };
  return all;
}

// Whether an update gave the column another value.
bool differs(sqlite3_value* a, sqlite3_value* b) {
  if (a == nullptr || b == nullptr) return true;
  const int type = sqlite3_value_type(a);
  if (type != sqlite3_value_type(b)) return true;
  switch (type) {
    case SQLITE_NULL: return false;
    case SQLITE_INTEGER: return sqlite3_value_int64(a) != sqlite3_value_int64(b);
    case SQLITE_FLOAT: return sqlite3_value_double(a) != sqlite3_value_double(b);
    default: {
      const void* pa = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(a))
                                           : sqlite3_value_blob(a);
      const int na = sqlite3_value_bytes(a);
      const void* pb = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(b))
                                           : sqlite3_value_blob(b);
      const int nb = sqlite3_value_bytes(b);
      return na != nb || (na > 0 && std::memcmp(pa, pb, static_cast<size_t>(na)) != 0);
    }
  }
}

}  // namespace

struct ColumnWatcher::Tables {
  struct Columns {
    uint32_t bit = 0;
    std::vector<int> indexes;  // empty: every update counts
  };
  struct Table {
    std::string name;
    uint32_t bits = 0;  // every watch of the table
    std::vector<Columns> watches;
  };
  std::vector<Table> tables;
};

bool unchanged_since(const WatchMarks& marks, const CatalogueToken& kept, const CatalogueToken& now,
                     uint32_t watch_bits) {
  if (kept.engine != now.engine) return false;
  if (kept == now) return true;
  if (marks.engine != now.engine || kept.commits > now.commits) return false;
  for (size_t w = 0; w < kWatchCount; ++w) {
    if ((watch_bits & (uint32_t{1} << w)) && marks.changed_at[w] > kept.commits) return false;
  }
  return true;
}

bool unchanged_since(const WatchMarks& marks, const CatalogueToken& kept, const CatalogueToken& now,
                     std::initializer_list<Watch> watches) {
  uint32_t bits = 0;
  for (Watch w : watches) bits |= watch_bit(w);
  return unchanged_since(marks, kept, now, bits);
}

std::unique_ptr<ColumnWatcher> ColumnWatcher::install(sqlite3* db,
                                                      std::shared_ptr<WatchState> state) {
  std::unique_ptr<ColumnWatcher> watcher(new ColumnWatcher());
  watcher->db_ = db;
  watcher->state_ = std::move(state);
  watcher->tables_ = std::make_unique<Tables>();
  for (const WatchedColumns& w : watched_columns()) {
    Tables::Table* table = nullptr;
    for (auto& t : watcher->tables_->tables)
      if (t.name == w.table) table = &t;
    if (table == nullptr) {
      watcher->tables_->tables.push_back(Tables::Table{w.table, 0, {}});
      table = &watcher->tables_->tables.back();
    }
    Tables::Columns columns{watch_bit(w.watch), {}};
    // The columns' positions, which the hook's old and new values use.
    sqlite3_stmt* info = nullptr;
    const std::string sql =
        std::string("SELECT cid,name FROM pragma_table_info('") + w.table + "')";
    bool all_found = sqlite3_prepare_v2(db, sql.c_str(), -1, &info, nullptr) == SQLITE_OK;
    std::vector<int> found(w.columns.size(), -1);
    while (all_found && sqlite3_step(info) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
      for (size_t i = 0; i < w.columns.size(); ++i)
        if (name != nullptr && std::strcmp(name, w.columns[i]) == 0)
          found[i] = sqlite3_column_int(info, 0);
    }
    sqlite3_finalize(info);
    for (int i : found) all_found = all_found && i >= 0;
    if (all_found) columns.indexes = std::move(found);
    table->bits |= columns.bit;
    table->watches.push_back(std::move(columns));
  }
  sqlite3_preupdate_hook(db, &ColumnWatcher::hook, watcher.get());
  return watcher;
}

ColumnWatcher::~ColumnWatcher() {
  if (db_ != nullptr) sqlite3_preupdate_hook(db_, nullptr, nullptr);
}

void ColumnWatcher::committed(uint64_t commit) {
  for (size_t w = 0; w < kWatchCount; ++w) {
    if (pending_ & (uint32_t{1} << w))
      state_->changed_at[w].store(commit, std::memory_order_release);
  }
  pending_ = 0;
}

void ColumnWatcher::hook(void* self, sqlite3* db, int op, const char* db_name, const char* table,
                         sqlite3_int64 key1, sqlite3_int64 key2) {
  auto* watcher = static_cast<ColumnWatcher*>(self);
  if (db_name == nullptr || table == nullptr || std::strcmp(db_name, "main") != 0) return;
  for (const Tables::Table& t : watcher->tables_->tables) {
    if ((watcher->pending_ & t.bits) == t.bits || t.name != table) continue;
    if (op != SQLITE_UPDATE || key1 != key2) {
      watcher->pending_ |= t.bits;
      continue;
    }
    for (const Tables::Columns& c : t.watches) {
      if (watcher->pending_ & c.bit) continue;
      bool changed = c.indexes.empty();
      for (size_t i = 0; !changed && i < c.indexes.size(); ++i) {
        sqlite3_value* before = nullptr;
        sqlite3_value* after = nullptr;
        if (sqlite3_preupdate_old(db, c.indexes[i], &before) != SQLITE_OK ||
            sqlite3_preupdate_new(db, c.indexes[i], &after) != SQLITE_OK)
          changed = true;
        else
          changed = differs(before, after);
      }
      if (changed) watcher->pending_ |= c.bit;
    }
  }
}

}  // namespace corvale::storage
