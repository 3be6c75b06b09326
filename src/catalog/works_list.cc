#include "catalog/works_list.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "catalog/adult_works.h"
#include "catalog/code_named_title.h"
#include "catalog/layout_origins.h"
#include "catalog/folded_titles.h"
#include "catalog/media_filter_sql.h"
#include "catalog/store_code_sql.h"
#include "catalog/text_fold.h"
#include "catalog/kept_work_lists.h"
#include "json/arrays.h"
#include "json/writer.h"
#include "text/unicode.h"

namespace corvale::catalog {

using catalog::build_media_filter_sql;
using catalog::duplicate_sets;
using catalog::DuplicateSets;
using catalog::FilterSql;
using catalog::NearDuplicateGrouper;
using catalog::register_text_fold;
using catalog::translation_ready_condition;

using storage::Blob;
using storage::Statement;

namespace {

std::atomic<uint64_t> listed_ids_read{0};
std::atomic<uint64_t> work_rows_read{0};

void count_listed(size_t n) { listed_ids_read.fetch_add(n, std::memory_order_relaxed); }

// The matched store record of work w: bound to the work, or under its own
// code or one of its product codes; 'ok' first, then bound ones, then the
// latest fetched.
constexpr char kStoreJoin[] =
    " LEFT JOIN dlsite_work d ON d.code=(SELECT dw.code FROM dlsite_work dw WHERE dw.work_id=w.id "
    "OR dw.code=w.rj_code OR dw.code IN (SELECT wp.code FROM work_product_code wp WHERE "
    "wp.work_id=w.id) ORDER BY dw.state='ok' DESC,dw.work_id IS NULL,dw.fetched_ms DESC LIMIT 1)";

constexpr char kReleaseExpr[] =
    "nullif(coalesce(CASE WHEN d.state='ok' THEN d.release_date END,w.release_date),'')";

constexpr char kPresentPrimary[] =
    "EXISTS(SELECT 1 FROM file_entry tf WHERE tf.media_id=tm.id AND tf.is_primary=1 AND "
    "tf.state='present')";

bool by_release(const records::MediaFilter& filter) {
  return filter.sort == "release_asc" || filter.sort == "release_desc";
}

std::string order_by(const records::MediaFilter& filter) {
  const std::string release(kReleaseExpr);
  if (filter.sort == "release_asc") return release + " IS NULL," + release + " ASC,w.id DESC";
  if (filter.sort == "release_desc") return release + " IS NULL," + release + " DESC,w.id DESC";
  return "w.id DESC";
}

// How a list's condition on its works is written. `Walk` tests each work
// with the condition's item-by-item form, for a few works named by id. The
// whole list's reads use the condition's whole-list form, and read the
// works from their items when few items meet it (MediaFilterCondition::
// from_items): SQLite then reaches those items through their index and
// tests no work that has none, where testing each work looks up every
// work's items.
enum class WorksRead { Walk, Whole };

// The works that have a media item matching the filter (and, with
// subtitle_ready, no present track that is not ready).
std::string work_condition(const records::MediaFilter& filter,
                           const MediaFilterCondition& condition,
                           WorksRead read = WorksRead::Walk) {
  const bool whole = read == WorksRead::Whole && !condition.whole_sql.empty();
  const std::string& items = whole ? condition.whole_sql : condition.where_sql;
  const std::string where = items.empty() ? "1" : items;
  // The work's own condition first: a work that fails it is passed over
  // without a look at its items.
  std::string sql = whole && !condition.work_sql.empty() ? condition.work_sql + " AND " : "";
  const std::string has_item =
      "EXISTS(SELECT 1 FROM media_item m WHERE m.work_id=w.id AND (" + where + "))";
  if (whole && !condition.work_ids_sql.empty()) {
    // The works of the matching items, each reached through its item's id,
    // and the works matched whole, each with one item that meets the rest.
    sql += "(w.id IN (SELECT m.work_id FROM media_item m WHERE m.id " + condition.item_ids_sql +
           " AND " + where + ") OR (w.id " + condition.work_ids_sql + " AND " + has_item + "))";
  } else if (read == WorksRead::Whole && condition.from_items) {
    sql += "w.id IN (SELECT m.work_id FROM media_item m WHERE " + where + ")";
  } else {
    sql += has_item;
  }
  if (filter.subtitle_ready) {
    sql +=
        " AND NOT EXISTS(SELECT 1 FROM media_item tm WHERE tm.work_id=w.id AND "
        "tm.role='track' AND " +
        std::string(kPresentPrimary) + " AND NOT " + translation_ready_condition("tm.id") + ")";
  }
  return sql;
}

std::string columns() {
  return "w.id,w.title,"
         // The work's own code, else the store code its folders confirm. A
         // code read from a cover alone is no code of the work until linking
         // confirms it: it is not shown as one.
         "coalesce(w.rj_code," +
         catalog::store_code_sql("w") +
         "),"
         "(SELECT o.name FROM organization o WHERE o.id=w.organization_id),"
         // The work's covers first (the lowest id): joined the other way
         // round, SQLite walks every present primary file of the catalogue
         // in media order until it meets one of the work's covers.
         "(SELECT c.id FROM media_item c CROSS JOIN file_entry cf ON cf.media_id=c.id AND "
         "cf.is_primary=1 AND cf.state='present' WHERE c.work_id=w.id AND c.role='cover' "
         "ORDER BY +c.id LIMIT 1),"
         "(SELECT cf.relative_path FROM media_item c JOIN file_entry cf ON cf.media_id=c.id AND "
         "cf.is_primary=1 WHERE c.work_id=w.id AND c.role='cover' LIMIT 1),"
         "(SELECT count(*) FROM media_item tm WHERE tm.work_id=w.id AND tm.role='track' AND " +
         std::string(kPresentPrimary) +
         "),"
         "(SELECT count(*) FROM media_item tm WHERE tm.work_id=w.id AND tm.role='track' AND " +
         translation_ready_condition("tm.id") +
         "),"
         "(SELECT count(*) FROM media_item tm WHERE tm.work_id=w.id AND tm.role='track' AND "
         "tm.subtitle_wanted>0),"
         "(SELECT group_concat(v.name,'\xE3\x80\x81') FROM (SELECT ct.name AS name FROM "
         "work_credit "
         "wc JOIN contributor ct ON ct.id=wc.contributor_id WHERE wc.work_id=w.id AND "
         "wc.role='voice_actor' ORDER BY ct.name LIMIT 3) v),"
         "CASE WHEN d.state='ok' THEN d.title END," +
         std::string(kReleaseExpr) +
         ","
         "CASE WHEN d.state='ok' THEN d.age_category END,"
         "CASE WHEN d.state='ok' THEN d.code END,d.state," +
         catalog::metadata_missing_sql("w") +
         ","
         "CASE WHEN d.state='ok' THEN d.work_type END,"
         "CASE WHEN d.state='ok' THEN d.work_type_label END";
}

// The parameters of the condition's form that `read` uses.
const storage::SqlParams& condition_params(const MediaFilterCondition& condition,
                                           WorksRead read) {
  const bool whole = read == WorksRead::Whole && !condition.whole_sql.empty() &&
                     !condition.whole_params.empty();
  return whole ? condition.whole_params : condition.params;
}

// The page: the ids of the page are chosen first (sorting only the keys),
// then the columns are read for those rows alone, in the same order.
std::string page_sql(const records::MediaFilter& filter, const MediaFilterCondition& condition) {
  const size_t n = condition_params(condition, WorksRead::Whole).size();
  const std::string order = order_by(filter);
  // Only the release orders read the store record while choosing the page.
  return "SELECT " + columns() + " FROM (SELECT w.id AS id FROM work w" +
         (by_release(filter) ? kStoreJoin : "") + " WHERE " +
         work_condition(filter, condition, WorksRead::Whole) + " ORDER BY " + order + " LIMIT ?" + std::to_string(n + 1) + " OFFSET ?" +
         std::to_string(n + 2) + ") pg JOIN work w ON w.id=pg.id" + kStoreJoin + " ORDER BY " +
         order;
}

std::string count_sql(const records::MediaFilter& filter, const MediaFilterCondition& condition) {
  return "SELECT count(*) FROM work w WHERE " + work_condition(filter, condition, WorksRead::Whole);
}

// Every work of the list in the page's order: the page's choice of ids
// without its limit and offset, so that its length is the count.
std::string list_sql(const records::MediaFilter& filter, const MediaFilterCondition& condition) {
  return "SELECT w.id FROM work w" + std::string(by_release(filter) ? kStoreJoin : "") + " WHERE " +
         work_condition(filter, condition, WorksRead::Whole) + " ORDER BY " + order_by(filter);
}

// The columns of the works whose ids ?1 (a JSON array) holds, in its order;
// a work that is gone has no row. One text for every page, so that each
// connection prepares it once.
const std::string& rows_sql() {
  static const std::string sql = "SELECT " + columns() +
                                 " FROM json_each(?1) pg CROSS JOIN work w ON w.id=pg.value" +
                                 kStoreJoin + " ORDER BY pg.key";
  return sql;
}

// What a works list reads besides its items' condition: which work each
// item belongs to and the works' rows (the work watch), and in a release
// order the store records and the works' own dates and codes (the work and
// text watches). The subtitle-ready list reads the tracks' roles, which no
// watch sees, as does a condition without watches: those lists are kept
// under their token alone.
uint32_t works_list_watches(const records::MediaFilter& filter,
                            const MediaFilterCondition& condition) {
  if (condition.listing_watches == 0 || filter.subtitle_ready) return 0;
  uint32_t watches = condition.listing_watches | storage::watch_bit(storage::Watch::WorkListing);
  if (by_release(filter)) watches |= storage::watch_bit(storage::Watch::TextListing);
  return watches;
}

// The work's transcript state. Read one work at a time: the view groups all
// tracks, and only a constant work id is pushed down into it, so a lookup
// per listed work costs an index search where a join would build the view
// for the whole library.
constexpr char kAiStatusSql[] = "SELECT ai_status FROM work_ai_status WHERE work_id=?1";

Result<void, StorageError> read_ai_status(sqlite3* db, std::vector<records::WorkRow>& rows) {
  if (rows.empty()) return {};
  auto st = TRY(Statement::cached(db, kAiStatusSql));
  for (records::WorkRow& row : rows) {
    // The view's DONE needs every present track ready and its PROCESSING a
    // wanted one; a work none of whose tracks is ready (the same condition
    // as the view's) or wanted, counted over all its tracks, is neither.
    if (row.subtitle_ready == 0 && row.subtitle_wanted == 0) {
      row.ai_status = "NONE";
      continue;
    }
    st->reset();
    st->bind(1, row.id);
    row.ai_status = TRY(st->step()) ? TRY(st->text(0)) : std::string("NONE");
  }
  return {};
}

// The circle read from a title "[name] ...": the text between the leading
// "[" and the first "]" after it.
std::optional<std::string> bracketed_circle(const std::string& title) {
  if (title.empty() || title[0] != '[') return std::nullopt;
  const size_t close = title.find(']', 1);
  if (close == std::string::npos) return std::nullopt;
  return title.substr(1, close - 1);
}

// A row whose shown title came from its cover's folder name (its stored
// title is only its product code), kept to be named again when a standing
// folder layout moved that folder.
struct CodeNamedRow {
  size_t index = 0;
  std::string stored_title;
  Blob cover_path;
};

Result<records::WorkRow, StorageError> read_work_row(Statement& st, std::vector<CodeNamedRow>& code_named,
                                                     size_t index) {
  records::WorkRow row;
  row.id = TRY(st.integer(0));
  const std::string stored_title = TRY(st.text(1));
  row.rj_code = TRY(st.optional_text(2));
  row.circle = TRY(st.optional_text(3));
  row.cover_id = TRY(st.optional_integer(4));
  const std::optional<Blob> cover_path = TRY(st.optional_blob(5));
  row.track_count = TRY(st.integer(6));
  row.subtitle_ready = TRY(st.integer(7));
  row.subtitle_wanted = TRY(st.integer(8));
  row.voice_actors = TRY(st.optional_text(9));
  row.original_title = TRY(st.optional_text(10));
  row.release_date = TRY(st.optional_text(11));
  row.age_category = TRY(st.optional_integer(12));
  row.dlsite_code = TRY(st.optional_text(13));
  row.dlsite_state = TRY(st.optional_text(14));
  row.metadata_missing = TRY(st.boolean(15));
  row.work_type = TRY(st.optional_text(16));
  row.work_type_label = TRY(st.optional_text(17));

  row.title = cover_path ? catalog::title_for_code_named_media(
                               stored_title, std::span<const uint8_t>(*cover_path))
                         : catalog::title_for_code_named_media(stored_title, std::nullopt);
  if (cover_path && row.title != stored_title) code_named.push_back({index, stored_title, *cover_path});
  if (!row.circle) row.circle = bracketed_circle(row.title);
  return row;
}

// The code-named rows' titles from the names their covers' folders had
// before the standing layouts that moved them.
Result<void, StorageError> name_code_named_rows(sqlite3* db, const std::vector<CodeNamedRow>& code_named,
                                                std::vector<records::WorkRow>& rows) {
  for (const CodeNamedRow& named : code_named) {
    if (named.index >= rows.size()) continue;
    records::WorkRow& row = rows[named.index];
    const StandingMoves moves = TRY(standing_moves_of_work(db, row.id));
    if (moves.empty()) continue;
    const std::string path(named.cover_path.begin(), named.cover_path.end());
    const std::string origin = origin_path_blob(moves, std::nullopt, path);
    if (origin == path) continue;
    const Blob blob(origin.begin(), origin.end());
    const std::optional<std::string> bracketed = bracketed_circle(row.title);
    row.title = catalog::title_for_code_named_media(named.stored_title, std::span<const uint8_t>(blob));
    if (bracketed && row.circle == bracketed) row.circle = bracketed_circle(row.title);
  }
  return {};
}

}  // namespace

Result<void, StorageError> check_works_bounds(int64_t offset, uint32_t limit) {
  if (limit == 0 || limit > kWorksPageMax || offset < 0 || offset > kWorksOffsetMax)
    return Err{storage::Refusal{"INVALID_LIMIT"}};
  return {};
}

namespace {

Result<std::vector<int64_t>, StorageError> read_listed_ids(sqlite3* db,
                                                           const records::MediaFilter& filter,
                                                           const MediaFilterCondition& condition) {
  auto st = TRY(Statement::prepare_bound(db, list_sql(filter, condition),
                                         condition_params(condition, WorksRead::Whole)));
  std::vector<int64_t> ids = TRY(st.collect_rows([](Statement& s) { return s.integer(0); }));
  count_listed(ids.size());
  return ids;
}

// Every work of the catalogue in a release order (the list's order without
// its condition), with its release date.
std::string release_order_sql(const records::MediaFilter& filter) {
  return "SELECT w.id," + std::string(kReleaseExpr) + " FROM work w" + kStoreJoin +
         " ORDER BY " + order_by(filter);
}

// The list's ids. With `members` (the list's works in id order, known
// without reading them, descending): those, placed in the list's order. In
// a release order with `release_order` (every work in that order, read
// earlier): the list's works (`members`, or read in id order, which joins
// no store record) are placed in that order; the order is one total order
// (the id breaks ties), so the list's works keep their places. When a
// listed work is not in it (added since), the list is read in its order.
Result<std::vector<int64_t>, StorageError> read_work_ids(sqlite3* db,
                                                         const records::MediaFilter& filter,
                                                         const MediaFilterCondition& condition,
                                                         const WorkIds& release_order,
                                                         const WorkIds& known = nullptr) {
  if (!by_release(filter)) {
    if (known) return std::vector<int64_t>(*known);
    return read_listed_ids(db, filter, condition);
  }
  if (!release_order) return read_listed_ids(db, filter, condition);
  std::vector<int64_t> members;
  if (known) {
    members.assign(known->rbegin(), known->rend());
  } else {
    records::MediaFilter by_id = filter;
    by_id.sort.reset();
    members = TRY(read_listed_ids(db, by_id, condition));
    std::sort(members.begin(), members.end());
  }
  std::vector<int64_t> ids;
  ids.reserve(members.size());
  for (int64_t id : *release_order)
    if (std::binary_search(members.begin(), members.end(), id)) ids.push_back(id);
  if (ids.size() != members.size()) return read_listed_ids(db, filter, condition);
  return ids;
}

// The rows of `ids` in their order; fewer when a work is gone.
Result<std::vector<records::WorkRow>, StorageError> read_work_rows(
    sqlite3* db, std::span<const int64_t> ids) {
  if (ids.empty()) return std::vector<records::WorkRow>{};
  auto st = TRY(Statement::cached(db, rows_sql()));
  st->bind(1, json::int_array(std::vector<int64_t>(ids.begin(), ids.end())));
  std::vector<CodeNamedRow> code_named;
  size_t index = 0;
  std::vector<records::WorkRow> rows =
      TRY(st->collect_rows([&](Statement& s) { return read_work_row(s, code_named, index++); }));
  TRY(name_code_named_rows(db, code_named, rows));
  TRY(read_ai_status(db, rows));
  work_rows_read.fetch_add(rows.size(), std::memory_order_relaxed);
  return rows;
}

std::span<const int64_t> page_of(const std::vector<int64_t>& ids, int64_t offset,
                                 uint32_t limit) {
  const size_t first = std::min(ids.size(), static_cast<size_t>(offset));
  const size_t count = std::min(ids.size() - first, static_cast<size_t>(limit));
  return std::span<const int64_t>(ids).subspan(first, count);
}

WorksPage page_from(std::vector<records::WorkRow> rows, int64_t total, int64_t offset) {
  WorksPage page;
  page.items = std::move(rows);
  page.total = total;
  const int64_t end = offset + static_cast<int64_t>(page.items.size());
  if (end < page.total) page.next_offset = end;
  return page;
}

constexpr int kPageReads = 3;

// The page read whole on `db`: the list's ids (from `members`, the list's
// works in id order, when they are known), then the page's rows. The ids
// are read again when a work of the page is gone by the time its row is
// read (a commit between the two statements).
Result<WorksPage, StorageError> read_page(sqlite3* db, const records::MediaFilter& filter,
                                          const MediaFilterCondition& condition, int64_t offset,
                                          uint32_t limit,
                                          std::shared_ptr<const std::vector<int64_t>>* read_ids,
                                          const WorkIds& release_order = nullptr,
                                          const WorkIds& members = nullptr) {
  for (int attempt = 1;; ++attempt) {
    // A read again after a work of the page was gone reads the works too.
    auto ids = std::make_shared<const std::vector<int64_t>>(TRY(
        read_work_ids(db, filter, condition, release_order, attempt == 1 ? members : nullptr)));
    const std::span<const int64_t> slice = page_of(*ids, offset, limit);
    std::vector<records::WorkRow> rows = TRY(read_work_rows(db, slice));
    // Works removed again and again while the list is read: the page is
    // answered as the last read found it.
    if (rows.size() != slice.size() && attempt < kPageReads) continue;
    if (read_ids) *read_ids = ids;
    return page_from(std::move(rows), static_cast<int64_t>(ids->size()), offset);
  }
}

// At most this many works are read again to bring a kept list up to date;
// more, and the whole list is read.
constexpr size_t kReadAgainWorks = 512;

void sort_unique(std::vector<int64_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// A kept list after commits that changed `changes`' items and works' own
// rows, credits and shelves alone: the works those items name now or named
// before, the works whose credits or shelf changed and the works whose rows
// changed, are read again, each listed when it is now, the others as kept.
// Commits that changed items, credits or shelves alone change no work's
// release date (the cards read their voice actors anew), so in a release
// order a work stays where it was; a work new to such a list, or a work
// whose own row changed (its
// date may have), is placed only by the release order. Null when the list
// must be read whole or placed again (a release order after a work's row
// changed, or that gained a work), or there are too many works to read.
Result<WorkIds, StorageError> brought_up_to_date(sqlite3* db, const records::MediaFilter& filter,
                                                 const MediaFilterCondition& condition,
                                                 const std::vector<int64_t>& kept,
                                                 const storage::ChangedItems& changes) {
  if (by_release(filter) && !changes.work_rows.empty()) return WorkIds{};
  std::vector<int64_t> works = changes.works;
  works.insert(works.end(), changes.work_rows.begin(), changes.work_rows.end());
  if (!changes.ids.empty()) {
    // A file's change names its item alone: the item's work is read.
    auto st = TRY(Statement::prepare(db,
                                     "SELECT work_id FROM media_item WHERE id IN (SELECT value "
                                     "FROM json_each(?1)) AND work_id IS NOT NULL"));
    st.bind(1, json::int_array(changes.ids));
    std::vector<int64_t> more = TRY(st.collect_rows([](Statement& s) { return s.integer(0); }));
    works.insert(works.end(), more.begin(), more.end());
  }
  sort_unique(works);
  if (works.size() > kReadAgainWorks) return WorkIds{};
  std::vector<int64_t> listed;
  if (!works.empty()) {
    storage::SqlParams params = condition.params;
    const std::string p = storage::push_sql_param(params, json::int_array(works));
    auto st = TRY(Statement::prepare_bound(
        db,
        "SELECT w.id FROM work w WHERE w.id IN (SELECT value FROM json_each(" + p + ")) AND " +
            work_condition(filter, condition) + " ORDER BY w.id DESC",
        params));
    listed = TRY(st.collect_rows([](Statement& s) { return s.integer(0); }));
    count_listed(works.size());
  }
  auto merged = std::make_shared<std::vector<int64_t>>();
  merged->reserve(kept.size() + listed.size());
  if (by_release(filter)) {
    std::vector<int64_t> listed_up(listed.rbegin(), listed.rend());  // ascending
    size_t still = 0;
    for (int64_t id : kept) {
      if (!std::binary_search(works.begin(), works.end(), id)) {
        merged->push_back(id);
      } else if (std::binary_search(listed_up.begin(), listed_up.end(), id)) {
        merged->push_back(id);
        ++still;
      }
    }
    if (still != listed.size()) return WorkIds{};
    return WorkIds(std::move(merged));
  }
  std::vector<int64_t> rest;
  rest.reserve(kept.size());
  for (int64_t id : kept)
    if (!std::binary_search(works.begin(), works.end(), id)) rest.push_back(id);
  std::merge(rest.begin(), rest.end(), listed.begin(), listed.end(), std::back_inserter(*merged),
             std::greater<int64_t>());
  return WorkIds(std::move(merged));
}

// Every work in a release order with the release date it is placed by.
struct ReleaseOrder {
  storage::CatalogueToken token;
  WorkIds ids;
  std::vector<std::optional<std::string>> dates;  // by place, as `ids`
};

struct KeptReleaseOrders {
  std::mutex mutex;
  std::shared_ptr<const ReleaseOrder> asc;
  std::shared_ptr<const ReleaseOrder> desc;
};

KeptReleaseOrders& kept_release_orders() {
  static KeptReleaseOrders* k = new KeptReleaseOrders();  // never destroyed: reads may run at exit
  return *k;
}

struct Placed {
  int64_t id;
  std::optional<std::string> date;
};

// Whether `a` comes before `b` in order_by's release order: dated works
// first, by date (text compared byte by byte, as SQLite's BINARY
// collation), then the later id first.
bool placed_before(const Placed& a, const Placed& b, bool ascending) {
  if (a.date.has_value() != b.date.has_value()) return a.date.has_value();
  if (a.date && *a.date != *b.date) return ascending ? *a.date < *b.date : *a.date > *b.date;
  return a.id > b.id;
}

Result<std::vector<Placed>, StorageError> read_placed(Statement& st) {
  return st.collect_rows([](Statement& s) -> Result<Placed, StorageError> {
    return Placed{TRY(s.integer(0)), TRY(s.optional_text(1))};
  });
}

std::shared_ptr<const ReleaseOrder> release_order_of(storage::CatalogueToken token,
                                                     std::vector<Placed> placed) {
  auto order = std::make_shared<ReleaseOrder>();
  order->token = token;
  auto ids = std::make_shared<std::vector<int64_t>>();
  ids->reserve(placed.size());
  order->dates.reserve(placed.size());
  for (Placed& p : placed) {
    ids->push_back(p.id);
    order->dates.push_back(std::move(p.date));
  }
  order->ids = std::move(ids);
  return order;
}

// `kept` after commits that changed the rows of the works `changed`
// (ascending) and no store record or product code: those works' dates are
// read again (a work gone has none) and each is placed anew among the rest.
Result<std::shared_ptr<const ReleaseOrder>, StorageError> release_order_patched(
    sqlite3* db, const records::MediaFilter& filter, const ReleaseOrder& kept,
    storage::CatalogueToken token, const std::vector<int64_t>& changed) {
  auto st = TRY(Statement::prepare(db, "SELECT w.id," + std::string(kReleaseExpr) +
                                           " FROM work w" + kStoreJoin +
                                           " WHERE w.id IN (SELECT value FROM json_each(?1))"));
  st.bind(1, json::int_array(changed));
  std::vector<Placed> now = TRY(read_placed(st));
  count_listed(changed.size());
  const bool ascending = filter.sort == "release_asc";
  std::sort(now.begin(), now.end(),
            [&](const Placed& a, const Placed& b) { return placed_before(a, b, ascending); });
  std::vector<Placed> placed;
  placed.reserve(kept.ids->size() + now.size());
  size_t j = 0;
  for (size_t i = 0; i < kept.ids->size(); ++i) {
    const Placed here{(*kept.ids)[i], kept.dates[i]};
    if (std::binary_search(changed.begin(), changed.end(), here.id)) continue;
    while (j < now.size() && placed_before(now[j], here, ascending)) placed.push_back(now[j++]);
    placed.push_back(here);
  }
  while (j < now.size()) placed.push_back(now[j++]);
  return release_order_of(token, std::move(placed));
}

// Every work in the filter's release order, kept under the watches that see
// the store records and the works' rows, so that each list in that order
// reads its works in id order and takes their places from it. After
// commits that changed items' and works' own rows alone, the works whose
// rows changed are placed again (the items play no part in it). `storage`'s
// state is read before `db` reads the order.
Result<WorkIds, StorageError> kept_release_order(const storage::Storage& storage, sqlite3* db,
                                                 const records::MediaFilter& filter) {
  const ListState now =
      list_state(storage, storage::watch_bit(storage::Watch::WorkListing) |
                              storage::watch_bit(storage::Watch::TextListing));
  KeptReleaseOrders& k = kept_release_orders();
  const bool ascending = filter.sort == "release_asc";
  std::shared_ptr<const ReleaseOrder> kept;
  {
    std::lock_guard lock(k.mutex);
    kept = ascending ? k.asc : k.desc;
  }
  if (kept && still_holds(now, kept->token)) return kept->ids;
  std::shared_ptr<const ReleaseOrder> order;
  if (kept && now.changes && kept->token.engine == now.token.engine) {
    const auto changed =
        storage::changed_rows_since(*now.changes, kept->token.commits, now.watches);
    if (changed && changed->work_rows.size() <= kReadAgainWorks)
      order = TRY(release_order_patched(db, filter, *kept, now.token, changed->work_rows));
  }
  if (!order) {
    auto st = TRY(Statement::prepare(db, release_order_sql(filter)));
    order = release_order_of(now.token, TRY(read_placed(st)));
    count_listed(order->ids->size());
  }
  std::lock_guard lock(k.mutex);
  (ascending ? k.asc : k.desc) = order;
  return order->ids;
}

// The token a list read under `now` with `condition` is kept under: the
// earlier of the two when the condition took something from memory that
// held under a token of its own, so that a commit between the two marks
// the list as one to read again.
storage::CatalogueToken kept_under(storage::CatalogueToken now,
                                   const MediaFilterCondition& condition) {
  const auto& held = condition.holds_under;
  if (held && (held->engine != now.engine || held->commits < now.commits)) return *held;
  return now;
}

// Whether the filter lists the whole library: nothing set but the order and
// the all-ages value.
bool whole_library(const records::MediaFilter& filter) {
  records::MediaFilter bare = filter;
  bare.sort.reset();
  bare.all_ages_only.reset();
  return bare == records::MediaFilter{};
}

// The works of a list, in id order (descending), when they are known
// without reading the list whole: the kept list of the same condition in id
// order (the list open before a release order was switched to), brought up
// to date after item-only commits. For the whole library, whose list in id
// order every order starts from, that list is read and kept when it is not
// kept yet. Otherwise null: the list reads its works itself.
Result<WorkIds, StorageError> known_members(const storage::Storage& storage, sqlite3* db,
                                            const records::MediaFilter& filter,
                                            const MediaFilterCondition& condition) {
  records::MediaFilter by_id = filter;
  by_id.sort.reset();
  // Before the read: what is read now holds at least under this token.
  const ListState now = list_state(storage, works_list_watches(by_id, condition));
  const std::string key =
      list_key(list_sql(by_id, condition), condition_params(condition, WorksRead::Whole));
  const FoundWorkList found = find_work_list(key, now);
  if (found.ids && !found.changes) return found.ids;
  if (found.ids) {
    WorkIds patched = TRY(brought_up_to_date(db, by_id, condition, *found.ids, *found.changes));
    if (patched) {
      keep_work_list(key, kept_under(now.token, condition), patched);
      return patched;
    }
  }
  if (!whole_library(filter)) return WorkIds{};
  WorkIds ids = std::make_shared<const std::vector<int64_t>>(
      TRY(read_listed_ids(db, by_id, condition)));
  keep_work_list(key, kept_under(now.token, condition), ids);
  return ids;
}

}  // namespace

Result<WorksPage, StorageError> list_works_page(sqlite3* db, const records::MediaFilter& filter,
                                                const MediaFilterCondition& condition,
                                                int64_t offset, uint32_t limit) {
  TRY(check_works_bounds(offset, limit));
  // The filter's text search folds case through corvale_fold.
  TRY(register_text_fold(db));
  return read_page(db, filter, condition, offset, limit, nullptr);
}

WorksStatements works_statements(const records::MediaFilter& filter,
                                 const MediaFilterCondition& condition) {
  return WorksStatements{count_sql(filter, condition), page_sql(filter, condition), kAiStatusSql,
                         condition_params(condition, WorksRead::Whole)};
}

Result<WorksPage, StorageError> list_works_db(const storage::Storage& storage,
                                              const records::MediaFilter& filter, int64_t offset,
                                              uint32_t limit, const MediaFilterSqlBuilder& build) {
  TRY(check_works_bounds(offset, limit));
  const MediaFilterCondition condition = TRY(build(storage, filter));
  // The token before the read: a list read now holds at least what it saw.
  const ListState now = list_state(storage, works_list_watches(filter, condition));
  const std::string key = list_key(list_sql(filter, condition),
                                   condition_params(condition, WorksRead::Whole));
  auto lease = TRY(storage::lease_read_connection(storage.read_pool(),
                                                  "corvale::commands::catalog::list_works_db"));
  sqlite3* db = lease.connection();
  TRY(register_text_fold(db));
  FoundWorkList found = find_work_list(key, now);
  WorkIds kept = found.changes ? nullptr : found.ids;
  // A kept list in a release order whose works' rows changed, or that
  // gained a work: its works, brought up to date in id order, are placed
  // anew by the release order below.
  WorkIds members;
  if (found.ids && found.changes) {
    kept = TRY(brought_up_to_date(db, filter, condition, *found.ids, *found.changes));
    if (kept) {
      keep_work_list(key, kept_under(now.token, condition), kept);
    } else if (by_release(filter)) {
      records::MediaFilter by_id = filter;
      by_id.sort.reset();
      std::vector<int64_t> ids(*found.ids);
      std::sort(ids.begin(), ids.end(), std::greater<int64_t>());
      members = TRY(brought_up_to_date(db, by_id, condition, ids, *found.changes));
    }
  }
  if (kept) {
    const std::span<const int64_t> slice = page_of(*kept, offset, limit);
    std::vector<records::WorkRow> rows = TRY(read_work_rows(db, slice));
    // A work of the page gone since the list was read: the list is read
    // again below.
    if (rows.size() == slice.size())
      return page_from(std::move(rows), static_cast<int64_t>(kept->size()), offset);
  }
  // A list in id order was looked for above, under the same key as its
  // works: only a release order finds them elsewhere.
  WorkIds release_order;
  if (by_release(filter)) {
    release_order = TRY(kept_release_order(storage, db, filter));
    if (!members) members = TRY(known_members(storage, db, filter, condition));
  }
  WorkIds ids;
  WorksPage page =
      TRY(read_page(db, filter, condition, offset, limit, &ids, release_order, members));
  keep_work_list(key, kept_under(now.token, condition), std::move(ids));
  return page;
}

Result<WorksPage, StorageError> read_works_list(const storage::Storage& storage,
                                                const records::MediaFilter& filter, int64_t offset,
                                                uint32_t limit, const MediaFilterSqlBuilder& build) {
  TRY(check_works_bounds(offset, limit));
  const MediaFilterCondition condition = TRY(build(storage, filter));
  auto lease = TRY(storage::lease_read_connection(storage.read_pool(),
                                                  "corvale::commands::catalog::list_works_db"));
  sqlite3* db = lease.connection();
  TRY(register_text_fold(db));
  WorkIds release_order;
  WorkIds members;
  if (by_release(filter)) release_order = TRY(kept_release_order(storage, db, filter));
  if (by_release(filter) || whole_library(filter))
    members = TRY(known_members(storage, db, filter, condition));
  return read_page(db, filter, condition, offset, limit, nullptr, release_order, members);
}

MediaFilterSqlBuilder media_filter_sql_builder(NearDuplicateGrouper grouper) {
  return [grouper = std::move(grouper)](
             const storage::Storage& storage,
             const records::MediaFilter& filter) -> Result<MediaFilterCondition, StorageError> {
    const DuplicateSets dups = TRY(duplicate_sets(storage, filter, grouper));
    // A text search's title matches come from the kept folded titles, so
    // that reading the whole list folds no title. An invalid search text is
    // refused by the builder before they are needed.
    std::optional<TextTitleMatches> titles;
    const std::string_view trimmed = text::trim_white_space(filter.query);
    if (!trimmed.empty() && valid_search_text(filter.query)) {
      TitleMatches found = TRY(title_matches(storage, fold_text(trimmed)));
      titles = TextTitleMatches{std::move(found.media_ids), std::move(found.work_ids),
                                std::move(found.store_codes)};
    }
    FilterSql sql = TRY(build_media_filter_sql(filter, dups.near.ids, dups.exact.get(),
                                               titles ? &*titles : nullptr));
    MediaFilterCondition condition;
    condition.where_sql = std::move(sql.where_sql);
    condition.params = std::move(sql.params);
    condition.listing_watches = sql.listing_watches;
    // The filter's own conditions before the primary file's: a work whose
    // items fail them (an adult work under all-ages, a work of images for
    // audio) is then passed over without a file lookup for each item.
    auto whole = [](const std::string& rest) {
      const std::string primary(kPrimaryFileCondition);
      return rest.empty() ? primary : rest + " AND " + primary;
    };
    // The whole list's form without the conditions it tests once a work.
    condition.whole_sql = whole(sql.works_rest_sql);
    condition.whole_params = std::move(sql.whole_params);
    condition.item_ids_sql = std::move(sql.text_item_ids);
    condition.work_ids_sql = std::move(sql.text_work_ids);
    if (sql.age_mode != 0) {
      // The all-ages condition reads the item's work alone: the whole list
      // tests it once a work, against the adult works kept in memory, and
      // passes over an adult work without a look at its items. The app
      // setting's condition holds for every work while the setting is off:
      // the list is then read without it. Either way a list kept under
      // column watches has the all-ages watch among them, which sees the
      // adult works' sources and the setting.
      const AdultWorks adult = TRY(adult_works(storage));
      condition.holds_under = adult.token;
      if (sql.age_mode == 1 || adult.setting_on) {
        if (condition.whole_params.empty()) condition.whole_params = condition.params;
        condition.work_sql =
            "w.id NOT IN (SELECT value FROM json_each(" +
            storage::push_sql_param(condition.whole_params, adult.ids_json) + "))";
      }
    }
    // The conditions an index of the items leads to, each holding for a
    // few of them: the favourites (media_favorites), a person's, a shelf's
    // or a work type's works (media_work), and the lists of item ids (a
    // tag, the semantic matches, the duplicates bound as ids), and a text
    // search whose titles come as lists (its whole form is then lists of
    // item and work ids alone).
    condition.from_items = titles.has_value() || filter.favorite || filter.tag_id ||
                           filter.person_id ||
                           (filter.shelf_id && *filter.shelf_id > 0) || filter.work_type ||
                           filter.semantic_ids || (filter.duplicates && dups.exact);
    return condition;
  };
}

Result<WorksPage, StorageError> list_works(const storage::Storage& storage,
                                           const AlbumGrouper& group_albums,
                                           const MediaFilterSqlBuilder& build,
                                           const records::MediaFilter& filter, int64_t offset,
                                           uint32_t limit) {
  // The album pass tidies the library before it is listed; when it fails
  // (a vanished cover, a busy writer) the works are listed as they stand,
  // and the next listing tries the pass again.
  if (auto grouped = group_albums(storage); !grouped.ok())
    std::fprintf(stderr, "corvale: album grouping before the works list failed: %s\n",
                 storage::to_string(grouped.error()).c_str());
  return list_works_db(storage, filter, offset, limit, build);
}

WorksReadCounts works_read_counts() {
  return WorksReadCounts{listed_ids_read.load(std::memory_order_relaxed),
                         work_rows_read.load(std::memory_order_relaxed)};
}

std::string write_works_page(const WorksPage& page) {
  json::Writer w;
  w.begin_object();
  records::write_work_row(w, "items", page.items);
  w.key("total");
  w.write_i64(page.total);
  w.key("next_offset");
  if (page.next_offset)
    w.write_i64(*page.next_offset);
  else
    w.write_null();
  w.end_object();
  return w.take();
}

}  // namespace corvale::catalog
