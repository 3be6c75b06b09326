// The works list: one card per work that has at least one media item
// matching the list filter, a page at a time by offset, with the total.
//
// The filter's SQL condition comes from the media filter builder, handed in
// as a function so that the list does not depend on how the condition is
// built (and so that callers with filters of their own can use it). Loose
// media are grouped into albums before every listing of the command, also
// through a function handed in.
//
//   MediaFilterSqlBuilder build = ...;      // near duplicates + filter SQL
//   WorksPage page = TRY(list_works_db(storage, filter, 0, 50, build));
//   std::string json = write_works_page(page);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "catalog/near_duplicates.h"
#include "records/browse_rows.h"
#include "records/media_filter.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::catalog {

using storage::StorageError;

inline constexpr uint32_t kWorksPageMax = 128;
inline constexpr int64_t kWorksOffsetMax = 10'000'000;

struct WorksPage {
  std::vector<records::WorkRow> items;
  int64_t total = 0;
  std::optional<int64_t> next_offset;
};

// A media filter as SQL: a condition over `media_item` m whose parameters
// are numbered ?1..?n in `params` order, and the column watches that see
// every column it reads (catalog::FilterSql::listing_watches; 0: not known).
// `whole_sql`, when not empty, is the same condition in the form for
// reading the whole list (catalog::whole_list_where: lists of matching ids
// read once a statement instead of tests item by item), with the parameters
// `whole_params` (empty: `params`); the list's ordered ids are read with it.
// With
// `from_items`, few items meet the condition and an index leads to them (a
// person, a tag, the favourites, ...): the list's works are then read from
// those items rather than by testing every work. `work_sql`, when not
// empty, is a condition over the work `w` that the whole-list form leaves to
// the work (the all-ages condition, which reads an item's work alone): the
// whole list is then read as the works that meet it and have an item that
// meets `whole_sql`, testing it once a work instead of once an item; it
// reads `whole_params` too. `holds_under`, when set, is the catalogue token
// under which what the condition took from memory held (the adult works):
// a list read with it is kept under that token at the latest. With
// `work_ids_sql` (a text search, whose whole form matches an item by its
// own id or by its work's), the whole list is the works that have an item
// whose id `item_ids_sql` holds and that meets `whole_sql`, and the works
// whose id `work_ids_sql` holds that have an item meeting `whole_sql` (each
// " IN (...)", reading `whole_params`): a work matched as a whole then looks
// at its items only until one meets the rest.
struct MediaFilterCondition {
  std::string where_sql;
  storage::SqlParams params;
  uint32_t listing_watches = 0;
  std::string whole_sql{};
  storage::SqlParams whole_params{};
  bool from_items = false;
  std::string work_sql{};
  std::optional<storage::CatalogueToken> holds_under{};
  std::string item_ids_sql{};
  std::string work_ids_sql{};
};

// Turns a filter into its condition (including any read the filter needs,
// such as the near-duplicate preparation); INVALID_FILTER and storage
// errors pass through unchanged.
using MediaFilterSqlBuilder = std::function<Result<MediaFilterCondition, StorageError>(
    const storage::Storage&, const records::MediaFilter&)>;

// The program's builder: the near-duplicate preparation (with `grouper`,
// none: no near duplicates) and the media list filter's SQL.
MediaFilterSqlBuilder media_filter_sql_builder(catalog::NearDuplicateGrouper grouper);

// Groups loose media into albums through the catalogue writer.
using AlbumGrouper = std::function<Result<void, StorageError>(const storage::Storage&)>;

// Coded INVALID_LIMIT unless 1 <= limit <= 128 and offset <= 10000000.
Result<void, StorageError> check_works_bounds(int64_t offset, uint32_t limit);

// One page on a connection the caller holds. `filter` gives the sort and the
// subtitle_ready flag; `condition` is its SQL. The list's ids in order (its
// length is the total) and the page's rows are two statements without an
// enclosing transaction; the ids are read again when a work of the page is
// gone by the time its row is read.
Result<WorksPage, StorageError> list_works_page(sqlite3* db, const records::MediaFilter& filter,
                                                const MediaFilterCondition& condition,
                                                int64_t offset, uint32_t limit);

// The statements of a page as a plain connection runs them: the count and
// the page, both with the list's form of the condition and its parameters
// `params` (the page's limit and offset bound as ?n+1 and ?n+2 after those
// n), and one work's transcript state (?1 the work's id).
struct WorksStatements {
  std::string count;
  std::string page;
  std::string ai_status;
  storage::SqlParams params;
};
WorksStatements works_statements(const records::MediaFilter& filter,
                                 const MediaFilterCondition& condition);

// Checks the bounds, builds the condition, then reads the page on a read
// lease labelled "corvale::commands::catalog::list_works_db". The list's
// ids are kept (commands/browse/kept_work_lists.h) while the catalogue
// holds nothing new for the list's column watches, so the pages of one list
// read its rows alone; after commits that changed items' and works' own
// rows, credits and shelves alone, a list reads again only the works of
// those items, the works whose credits or shelf changed and the works whose
// rows changed (a list in a release order that gains a work, or whose
// works' rows changed, places its works anew by the kept release order). A
// list in a release order not kept takes its works from the kept list of
// the same filter in id order (for the whole library, nothing set but the
// order and the all-ages value, that list is read and kept first when it is
// not kept), placing them by the kept release order; such a list's first
// read then reads no membership when its list in id order is kept.
// Blocking: it runs on the calling thread (a task of the catalogue's
// blocking pool, or the caller's own blocking task) and holds the lease
// until it returns.
Result<WorksPage, StorageError> list_works_db(const storage::Storage& storage,
                                              const records::MediaFilter& filter, int64_t offset,
                                              uint32_t limit, const MediaFilterSqlBuilder& build);

// What list_works_db reads for a list it does not keep (at start, on a new
// filter, on each keystroke of a search): the condition, then the list and
// the page on a read lease, with the kept release order of all works, the
// kept folded titles, and the kept list of its filter in id order as
// list_works_db takes it; it keeps no list of its own, but the whole
// library's list in id order (nothing set but the order and the all-ages
// value) is read and kept when it is not kept, so that the library's first
// reads in every order take their works from it.
Result<WorksPage, StorageError> read_works_list(const storage::Storage& storage,
                                                const records::MediaFilter& filter, int64_t offset,
                                                uint32_t limit, const MediaFilterSqlBuilder& build);

// The body of the command: groups albums, then lists. A failed album pass
// is logged and the works are listed as they stand; an error of the listing
// ends it. Blocking, like list_works_db.
Result<WorksPage, StorageError> list_works(const storage::Storage& storage,
                                           const AlbumGrouper& group_albums,
                                           const MediaFilterSqlBuilder& build,
                                           const records::MediaFilter& filter, int64_t offset,
                                           uint32_t limit);


// What the works list has read since the program started, across threads:
// the ids of works it tested against a list's condition (a whole list read,
// or the works read again to bring a kept list up to date) and the works
// whose cards it read. Benchmarks and tests compare two readings.
struct WorksReadCounts {
  uint64_t listed_ids = 0;
  uint64_t work_rows = 0;
};
WorksReadCounts works_read_counts();

// {"items":[WorkRow...],"total":N,"next_offset":N|null}
std::string write_works_page(const WorksPage& page);

}  // namespace corvale::catalog
