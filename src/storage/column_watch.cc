// The pre-update hook is declared only with this switch; Debian's SQLite is
// built with it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "storage/column_watch.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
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
// sources besides; a list under the all-ages condition, of a root, with a
// condition on the items' works or of the items ready for subtitles reads
// that condition's sources besides (the full-text index changes only with
// search_document, through its triggers, and its own tables are watched too
// in case it is written directly). Of a person (contributor), a text search
// reads the name alone, through the works' credits. Of the app settings
// the lists read the values: a setting stored again unchanged (as set-up
// stores some at each start) changes only its time and no list.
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
      {Watch::TextListing, "contributor", {"name"}},
      {Watch::TextListing, "organization", {}},
      {Watch::TextListing, "dlsite_work", {}},
      {Watch::TextListing, "product_candidate", {}},
      {Watch::AgeListing, "media_item", {"work_id"}},
      {Watch::AgeListing, "app_setting", {"key", "value_json"}},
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
      {Watch::SubtitleListing,
       "job",
       {"file_id", "stage", "state", "input_revision", "idempotency_key"}},
      {Watch::SubtitleListing, "audio_chunk_receipt", {}},
      {Watch::SubtitleListing, "app_setting", {"key", "value_json"}},
      {Watch::SubtitleListing, "file_entry", {"media_id", "revision"}},
      {Watch::DuplicateListing,
       "file_entry",
       {"media_id", "is_primary", "state", "byte_size", "revision"}},
      {Watch::DuplicateListing, "fingerprint", {}},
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

// The most columns of one table that the watches compare (their changes
// are marked in a 64-bit mask); a watch naming more counts every update.
constexpr size_t kMaxComparedColumns = 64;

// How a table's changed rows are logged item by item (ItemChangeLog).
enum class RowOwner : uint8_t {
  Other,     // not an item's own row: a change is broad
  Item,      // media_item: the rowid is the item's id
  ByColumn,  // a row of one item, named by its media_id column
  Work,      // work: broad, and its rowid logged as a work's own row
  Index,     // the full-text index's own tables, written for search_document
  WorkPart,  // a row of one work, named by its work_id column: the work logged
  Person,    // contributor: a renamed person's works logged as it commits
};

// The tables whose rows belong to one item each, and the column that names
// it ("" for the item's own row).
struct ItemTable {
  const char* table;
  const char* column;
};
constexpr ItemTable kItemTables[] = {
    {"media_item", ""},
    {"file_entry", "media_id"},
    {"manual_tag", "media_id"},
    {"search_document", "media_id"},
    {"product_candidate", "media_id"},
};
// The tables whose rows belong to one work each (a work's credits, its
// place on a shelf), named by their work_id column: a change of one logs
// that work as the works of the items do (ItemChangeLog::Entry::works).
constexpr const char* kWorkPartTables[] = {"work_credit", "shelf_work"};
// A person's row: a list reads its name through the works' credits. An
// inserted person has no credits yet, and a deleted one's go with it
// (ON DELETE CASCADE, each credit logged); a rename changes what every work
// crediting it matches.
constexpr const char* kPersonTable = "contributor";
constexpr const char* kWorkTable = "work";
constexpr const char* kIndexTables[] = {"search_fts_data", "search_fts_idx"};
constexpr const char* kDocumentTable = "search_document";

}  // namespace

struct ColumnWatcher::Tables {
  struct Columns {
    uint32_t bit = 0;
    // Places in the table's `columns`; empty: every update counts.
    std::vector<uint8_t> slots;
  };
  struct Table {
    std::string name;
    uint32_t bits = 0;  // every watch of the table
    std::vector<Columns> watches;
    // The positions of the columns its watches name, each once: an update
    // compares a column once however many watches name it.
    std::vector<int> columns;
    RowOwner owner = RowOwner::Other;
    int item_column = -1;  // ByColumn: the media_id column's position
    int work_column = -1;  // Item, WorkPart: the work_id column's position
    bool documents = false;
  };
  std::vector<Table> tables;
  // The tables by name, found once a changed row (views of the names above,
  // made once the tables are all there).
  std::unordered_map<std::string_view, size_t> by_name;
};

namespace {

// The names of `table`'s columns by position (none when it is missing).
std::vector<std::string> table_columns(sqlite3* db, const std::string& table) {
  sqlite3_stmt* info = nullptr;
  const std::string sql = "SELECT cid,name FROM pragma_table_info('" + table + "')";
  std::vector<std::string> names;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &info, nullptr) == SQLITE_OK) {
    while (sqlite3_step(info) == SQLITE_ROW) {
      const auto cid = static_cast<size_t>(sqlite3_column_int(info, 0));
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
      if (names.size() <= cid) names.resize(cid + 1);
      if (name != nullptr) names[cid] = name;
    }
  }
  sqlite3_finalize(info);
  return names;
}

// A column's position among `names`, or -1.
int column_position(const std::vector<std::string>& names, const char* column) {
  const auto at = std::find(names.begin(), names.end(), column);
  return at == names.end() ? -1 : static_cast<int>(at - names.begin());
}

}  // namespace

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

namespace {

void sort_unique(std::vector<int64_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

std::vector<int64_t> sorted_union(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  std::vector<int64_t> both;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return both;
}

}  // namespace

namespace {

std::optional<ChangedItems> changed_since(const WatchState& state, uint64_t kept_commits,
                                          uint32_t watch_bits, bool with_work_rows) {
  const ItemChangeLog& log = state.items;
  std::lock_guard lock(log.mutex);
  if (kept_commits < log.evicted_through) return std::nullopt;
  ChangedItems changed;
  for (const ItemChangeLog::Entry& e : log.entries) {
    if (e.commit <= kept_commits || (e.changed & watch_bits) == 0) continue;
    if ((with_work_rows ? e.beyond : e.broad) & watch_bits) return std::nullopt;
    changed.ids.insert(changed.ids.end(), e.ids.begin(), e.ids.end());
    changed.works.insert(changed.works.end(), e.works.begin(), e.works.end());
    if (with_work_rows)
      changed.work_rows.insert(changed.work_rows.end(), e.work_rows.begin(), e.work_rows.end());
  }
  sort_unique(changed.ids);
  sort_unique(changed.works);
  sort_unique(changed.work_rows);
  return changed;
}

}  // namespace

std::optional<ChangedItems> changed_items_since(const WatchState& state, uint64_t kept_commits,
                                                uint32_t watch_bits) {
  return changed_since(state, kept_commits, watch_bits, false);
}

std::optional<ChangedItems> changed_rows_since(const WatchState& state, uint64_t kept_commits,
                                               uint32_t watch_bits) {
  return changed_since(state, kept_commits, watch_bits, true);
}

std::unique_ptr<ColumnWatcher> ColumnWatcher::install(sqlite3* db,
                                                      std::shared_ptr<WatchState> state) {
  std::unique_ptr<ColumnWatcher> watcher(new ColumnWatcher());
  watcher->db_ = db;
  watcher->state_ = std::move(state);
  watcher->tables_ = std::make_unique<Tables>();
  std::vector<std::vector<std::string>> columns_of;  // by table, as `tables`
  for (const WatchedColumns& w : watched_columns()) {
    Tables::Table* table = nullptr;
    for (auto& t : watcher->tables_->tables)
      if (t.name == w.table) table = &t;
    if (table == nullptr) {
      // The table's columns are read once, for all its watches.
      watcher->tables_->tables.push_back(Tables::Table{w.table, 0, {}, {}});
      table = &watcher->tables_->tables.back();
      columns_of.push_back(table_columns(db, table->name));
      // Whose row each of its rows is; a media_id column the schema lacks
      // leaves the table's changes broad.
      for (const ItemTable& it : kItemTables) {
        if (table->name != it.table) continue;
        if (*it.column == '\0') {
          table->owner = RowOwner::Item;
          table->work_column = column_position(columns_of.back(), "work_id");
        } else if (const int at = column_position(columns_of.back(), it.column); at >= 0) {
          table->owner = RowOwner::ByColumn;
          table->item_column = at;
        }
      }
      for (const char* index : kIndexTables)
        if (table->name == index) table->owner = RowOwner::Index;
      if (table->name == kWorkTable) table->owner = RowOwner::Work;
      if (table->name == kPersonTable) table->owner = RowOwner::Person;
      for (const char* part : kWorkPartTables) {
        if (table->name != part) continue;
        // Without a work_id column its changes stay broad.
        if (const int at = column_position(columns_of.back(), "work_id"); at >= 0) {
          table->owner = RowOwner::WorkPart;
          table->work_column = at;
        }
      }
      table->documents = table->name == kDocumentTable;
    }
    Tables::Columns columns{watch_bit(w.watch), {}};
    // The columns' places among the table's compared columns, whose
    // positions the hook's old and new values use.
    std::vector<uint8_t> slots;
    bool all_found = true;
    for (const char* c : w.columns) {
      const int at = column_position(
          columns_of[static_cast<size_t>(table - watcher->tables_->tables.data())], c);
      if (at < 0) {
        all_found = false;
        break;
      }
      auto known = std::find(table->columns.begin(), table->columns.end(), at);
      if (known == table->columns.end()) {
        if (table->columns.size() == kMaxComparedColumns) {
          all_found = false;  // compared as "every update counts"
          break;
        }
        known = table->columns.insert(table->columns.end(), at);
      }
      slots.push_back(static_cast<uint8_t>(known - table->columns.begin()));
    }
    if (all_found) columns.slots = std::move(slots);
    table->bits |= columns.bit;
    table->watches.push_back(std::move(columns));
  }
  for (size_t i = 0; i < watcher->tables_->tables.size(); ++i)
    watcher->tables_->by_name.emplace(watcher->tables_->tables[i].name, i);
  sqlite3_preupdate_hook(db, &ColumnWatcher::hook, watcher.get());
  return watcher;
}

ColumnWatcher::~ColumnWatcher() {
  if (db_ != nullptr) sqlite3_preupdate_hook(db_, nullptr, nullptr);
}

void ColumnWatcher::begin() {
  pending_ = 0;
  broad_ = 0;
  beyond_ = 0;
  derived_ = 0;
  documents_changed_ = false;
  too_many_ = false;
  person_bits_ = 0;
  ids_.clear();
  works_.clear();
  work_rows_.clear();
  persons_.clear();
}

void ColumnWatcher::log_renamed_persons() {
  if (persons_.empty() || too_many_) return;
  sort_unique(persons_);
  // Read on the writer's connection inside the transaction: the credits as
  // it leaves them. Those it added or removed are logged already.
  sqlite3_stmt* st = nullptr;
  std::string sql = "SELECT DISTINCT work_id FROM work_credit WHERE contributor_id IN (";
  for (size_t i = 0; i < persons_.size(); ++i)
    sql += (i ? "," : "") + std::to_string(persons_[i]);
  sql += ")";
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  while (rc == SQLITE_OK && !too_many_) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      log_item(sqlite3_column_int64(st, 0), works_);
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(st);
  // Not read: the works are not known one by one.
  if (rc != SQLITE_DONE && !too_many_) {
    broad_ |= person_bits_;
    beyond_ |= person_bits_;
  }
}

void ColumnWatcher::committing(uint64_t commit) {
  if (pending_ == 0) return;
  log_renamed_persons();
  ItemChangeLog::Entry entry;
  entry.commit = commit;
  entry.changed = pending_;
  // The index's own tables change with the documents, whose items are
  // logged; written alone, they are broad.
  const uint32_t index_alone = documents_changed_ ? 0 : derived_;
  entry.broad = too_many_ ? pending_ : broad_ | index_alone;
  entry.beyond = too_many_ ? pending_ : beyond_ | index_alone;
  if (!too_many_) {
    sort_unique(ids_);
    sort_unique(works_);
    sort_unique(work_rows_);
    entry.ids = std::move(ids_);  // the next begin() starts them afresh
    entry.works = std::move(works_);
    entry.work_rows = std::move(work_rows_);
  }
  ItemChangeLog& log = state_->items;
  std::lock_guard lock(log.mutex);
  if (!log.entries.empty() && log.entries.back().commit == commit) {
    // A transaction of this number failed after its entry was logged.
    ItemChangeLog::Entry& failed = log.entries.back();
    failed.changed |= entry.changed;
    failed.broad |= entry.broad;
    failed.beyond |= entry.beyond;
    failed.ids = sorted_union(failed.ids, entry.ids);
    failed.works = sorted_union(failed.works, entry.works);
    failed.work_rows = sorted_union(failed.work_rows, entry.work_rows);
    return;
  }
  log.entries.push_back(std::move(entry));
  if (log.entries.size() > kItemLogCommits) {
    log.evicted_through = log.entries.front().commit;
    log.entries.pop_front();
  }
}

void ColumnWatcher::committed(uint64_t commit) {
  for (size_t w = 0; w < kWatchCount; ++w) {
    if (pending_ & (uint32_t{1} << w))
      state_->changed_at[w].store(commit, std::memory_order_release);
  }
  pending_ = 0;
}

void ColumnWatcher::log_item(int64_t id, std::vector<int64_t>& into) {
  if (too_many_) return;
  if (ids_.size() + works_.size() >= kItemLogIds) {
    too_many_ = true;
    for (std::vector<int64_t>* v : {&ids_, &works_, &work_rows_}) {
      v->clear();
      v->shrink_to_fit();
    }
    return;
  }
  into.push_back(id);
}

bool ColumnWatcher::log_column(sqlite3* db, int op, int column, std::vector<int64_t>& into) {
  if (column < 0) return false;
  for (const bool old_row : {true, false}) {
    if (old_row ? op == SQLITE_INSERT : op == SQLITE_DELETE) continue;
    sqlite3_value* v = nullptr;
    const int rc =
        old_row ? sqlite3_preupdate_old(db, column, &v) : sqlite3_preupdate_new(db, column, &v);
    if (rc != SQLITE_OK || v == nullptr) return false;
    if (sqlite3_value_type(v) == SQLITE_INTEGER)
      log_item(sqlite3_value_int64(v), into);
    else if (sqlite3_value_type(v) != SQLITE_NULL)
      return false;
  }
  return true;
}

void ColumnWatcher::hook(void* self, sqlite3* db, int op, const char* db_name, const char* table,
                         sqlite3_int64 key1, sqlite3_int64 key2) {
  auto* watcher = static_cast<ColumnWatcher*>(self);
  if (db_name == nullptr || table == nullptr || std::strcmp(db_name, "main") != 0) return;
  const auto found = watcher->tables_->by_name.find(std::string_view(table));
  if (found == watcher->tables_->by_name.end()) return;
  const Tables::Table& t = watcher->tables_->tables[found->second];
  // Nothing more to learn from this table in this transaction: all its
  // watches changed, and its rows no longer name items one by one.
  const uint32_t known = t.owner == RowOwner::Other   ? watcher->broad_
                         : t.owner == RowOwner::Index ? watcher->derived_
                         : watcher->too_many_         ? watcher->pending_
                         : t.owner == RowOwner::Work  ? watcher->beyond_
                                                      : 0;
  if ((known & t.bits) == t.bits) return;
  // Whether each changed row is logged by its own id.
  const bool by_item = t.owner == RowOwner::Item || t.owner == RowOwner::ByColumn ||
                       t.owner == RowOwner::Work || t.owner == RowOwner::WorkPart ||
                       t.owner == RowOwner::Person;
  uint32_t hit = 0;
  if (op != SQLITE_UPDATE || key1 != key2) {
    hit = t.bits;
  } else {
    const bool logging = by_item && !watcher->too_many_;
    // Each of the table's columns is compared at most once, when a watch
    // first needs it.
    uint64_t compared = 0;
    uint64_t differing = 0;
    const auto column_changed = [&](uint8_t slot) {
      const uint64_t bit = uint64_t{1} << slot;
      if ((compared & bit) == 0) {
        compared |= bit;
        const int position = t.columns[slot];
        sqlite3_value* before = nullptr;
        sqlite3_value* after = nullptr;
        if (sqlite3_preupdate_old(db, position, &before) != SQLITE_OK ||
            sqlite3_preupdate_new(db, position, &after) != SQLITE_OK || differs(before, after))
          differing |= bit;
      }
      return (differing & bit) != 0;
    };
    for (const Tables::Columns& c : t.watches) {
      // A watch already known changed needs no comparison; in an item's
      // row, one already changed elsewhere still tells whether this row's
      // item is to be logged.
      if ((hit & c.bit) || (known & c.bit)) continue;
      if (logging && hit != 0 && (watcher->pending_ & c.bit)) continue;
      bool changed = c.slots.empty();
      for (size_t i = 0; !changed && i < c.slots.size(); ++i) changed = column_changed(c.slots[i]);
      if (changed) hit |= c.bit;
    }
  }
  if (hit == 0) return;
  watcher->pending_ |= hit;
  const auto broad = [&] {
    watcher->broad_ |= hit;
    watcher->beyond_ |= hit;
  };
  switch (t.owner) {
    case RowOwner::Other: broad(); break;
    case RowOwner::Index: watcher->derived_ |= hit; break;
    case RowOwner::Item:
      if (op != SQLITE_INSERT) watcher->log_item(key1, watcher->ids_);
      if (op != SQLITE_DELETE) watcher->log_item(key2, watcher->ids_);
      // The item's work before and after.
      if (!watcher->log_column(db, op, t.work_column, watcher->works_)) broad();
      break;
    case RowOwner::ByColumn:
      if (t.documents) watcher->documents_changed_ = true;
      // The item the row belonged to and the one it belongs to now.
      if (!watcher->log_column(db, op, t.item_column, watcher->ids_)) broad();
      break;
    case RowOwner::WorkPart:
      // The work the row was of and the one it is of now.
      if (!watcher->log_column(db, op, t.work_column, watcher->works_)) broad();
      break;
    case RowOwner::Person:
      // A person given another id: its credits are not followed.
      if (op == SQLITE_UPDATE && key1 != key2) {
        broad();
      } else if (op == SQLITE_UPDATE) {
        watcher->persons_.push_back(key1);
        watcher->person_bits_ |= hit;
      }
      break;
    case RowOwner::Work:
      watcher->broad_ |= hit;
      // More works than an entry names: beyond them too (the items' log
      // goes on).
      if (watcher->too_many_ || watcher->work_rows_.size() + 2 > kItemLogIds) {
        watcher->beyond_ |= hit;
        break;
      }
      if (op != SQLITE_INSERT) watcher->work_rows_.push_back(key1);
      if (op != SQLITE_DELETE) watcher->work_rows_.push_back(key2);
      break;
  }
}

}  // namespace corvale::storage
