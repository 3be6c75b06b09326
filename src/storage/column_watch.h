// Column watches: for a few sets of catalogue columns, the commit at which a
// committed transaction last changed one of them. A reader that keeps
// something it read from those columns alone under a CatalogueToken (a
// list's count, the marks of its seeks) may go on using it after later
// commits that changed none of them, instead of reading it again after
// every commit.
//
//   const CatalogueToken token = catalogue_token(storage);  // first
//   const WatchMarks marks = watch_marks(storage);           // then
//   if (unchanged_since(marks, kept_token, token, {Watch::MediaListing})) ... use it ...
//
// A watch counts a row inserted into or deleted from its table (a row whose
// rowid an update changes counts as both), and an update that gives one of
// its columns another value (another type, or another value of the same
// type); an update writing the same values counts nothing. A watch of a
// table with no columns named counts every update of it. The writer's
// connection sees every row change through SQLite's pre-update hook,
// including those of triggers, foreign-key actions and REPLACE conflicts.
// A rolled-back transaction counts nothing; a committed one sets the marks
// of what it changed before the catalogue token moves on.
#pragma once

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvale::storage {

enum class Watch : uint8_t {
  // media_item: its rows, their kind and created_ms (with the rowid, the
  // order and membership of the media lists).
  MediaListing = 0,
  // media_item: its rows and their favourite mark.
  MediaFavorite = 1,
  // file_entry: its rows, their media_id, is_primary and state (which item
  // has a present primary file).
  FileListing = 2,
  // The rows of the tag tables a tag's list reads (manual_tag, tag,
  // analysis_run, tag_evidence), whatever changed in them, and the files'
  // rows with their media_id and revision (which run is current).
  TagListing = 3,
  // What a text search matches besides the tags: the items' titles and
  // works, their documents (and so their full-text index), the works with
  // their codes, credits, people and circles, the store's works and the
  // product candidates, whatever changed in those tables.
  TextListing = 4,
  // What the all-ages condition reads: the items' works, the app settings
  // (the all-ages switch among them), the store's works with their age
  // category, and the works' own and product codes, whatever changed in the
  // tables (in works, their codes).
  AgeListing = 5,
  // What a root's list reads: which item each file belongs to and under
  // which root it lies, and the roots' paths and nesting.
  RootListing = 6,
  // What the conditions on an item's work read (a person, a circle, a
  // shelf, the store's work type, a missing circle or voice actor): the
  // items' works and circles, the works' rows with their codes and circles,
  // and every row change of the credits, the shelves' works, the store's
  // works and the product codes.
  WorkListing = 7,
  // What the subtitle-ready condition reads: the jobs' files, stages,
  // states, revisions and keys (the finished audio jobs, the later ones
  // that replace them, the finished translations), every row change of the
  // audio chunk receipts and the app settings (the ready rule), and the
  // files' rows with their media_id and revision.
  SubtitleListing = 8,
  // What the exact duplicate sets read: the files' items, primary marks,
  // states, sizes and revisions, and every row change of the digests.
  DuplicateListing = 9,
};
inline constexpr size_t kWatchCount = 10;

// Per watch, the catalogue token's commit count after the last commit that
// changed it (0: none since the catalogue was opened).
struct WatchMarks {
  uint64_t engine = 0;
  std::array<uint64_t, kWatchCount> changed_at{};
};

// For the last commits, the media items whose own rows each changed: a
// reader that keeps what a list holds item by item (its members) may read
// just those items again instead of the whole list. A commit's entry holds
// the watches it changed, the watches it changed beyond the items' own rows
// ("broad": a tag, a work, a setting, or more items than an entry holds),
// the ids of the items whose rows (media_item, and the rows of file_entry,
// manual_tag, search_document and product_candidate by their media_id, old
// and new) changed in a watched column, and the works those items' own rows
// named before and after the change (a list may test an item by the other
// items of its work: their product candidates, their genre tags, so a
// reader reads the items of these works again too). A work's credits and
// its place on a shelf are logged the same way, by the works whose rows
// changed (old and new) and, for a person renamed, every work crediting it
// when the transaction commits: what a list reads of them it reads through
// the item's work. A person inserted or deleted names no work by itself (its
// credits, removed with it, are logged each). An entry is published
// before its transaction commits, so a read that sees the commit finds it;
// a transaction that then fails leaves its entry to the next one, whose
// commit takes its number (an item read again needlessly is harmless). A
// work's own row is broad too, but the entry also names the works whose own
// rows changed in a watched column (`work_rows`) and says which watches
// changed beyond the items' and the works' own rows (`beyond`), for readers
// that keep something a work's row gives (its title, its place in a release
// order) and can read those works again.
struct ItemChangeLog {
  struct Entry {
    uint64_t commit = 0;
    uint32_t changed = 0;
    uint32_t broad = 0;
    uint32_t beyond = 0;             // broad, less the works' own rows
    std::vector<int64_t> ids;        // sorted, each once
    std::vector<int64_t> works;      // sorted, each once
    std::vector<int64_t> work_rows;  // sorted, each once
  };
  mutable std::mutex mutex;
  std::deque<Entry> entries;     // oldest first, at most kItemLogCommits
  uint64_t evicted_through = 0;  // the newest commit no longer logged
};
inline constexpr size_t kItemLogCommits = 256;
inline constexpr size_t kItemLogIds = 4096;  // a transaction's ids beyond this: broad

// The marks the writer publishes, shared with the engine.
struct WatchState {
  std::array<std::atomic<uint64_t>, kWatchCount> changed_at{};
  ItemChangeLog items;
};

// What commits after `kept_commits` (and one being committed) changed in
// the rows the watches in `watch_bits` see: the items and the works their
// own rows named (and the works whose credits or shelf changed), each
// sorted; nullopt when that is not known item by item: one of them changed
// something else those watches see, or the log no longer reaches back.
struct ChangedItems {
  std::vector<int64_t> ids;
  std::vector<int64_t> works;
  // changed_rows_since alone: the works whose own rows (the `work` table's)
  // changed in what those watches see, inserted and deleted ones among
  // them; sorted.
  std::vector<int64_t> work_rows{};
};
std::optional<ChangedItems> changed_items_since(const WatchState& state, uint64_t kept_commits,
                                                uint32_t watch_bits);

// The same, where commits that changed works' own rows besides are known
// too (their ids in `work_rows`); nullopt when the watches saw a change of
// something else (a store record, a circle, a setting...) or the log no
// longer reaches back.
std::optional<ChangedItems> changed_rows_since(const WatchState& state, uint64_t kept_commits,
                                               uint32_t watch_bits);

// Whether nothing the watches in `watches` see was committed after `kept`
// up to `now` (a later token of the same engine). Marks must be read after
// `now`. True when `kept` equals `now`; false across engines.
struct CatalogueToken;
bool unchanged_since(const WatchMarks& marks, const CatalogueToken& kept, const CatalogueToken& now,
                     std::initializer_list<Watch> watches);
bool unchanged_since(const WatchMarks& marks, const CatalogueToken& kept, const CatalogueToken& now,
                     uint32_t watch_bits);

inline constexpr uint32_t watch_bit(Watch w) { return uint32_t{1} << static_cast<unsigned>(w); }

// The writer side: the pre-update hook on the writer's connection and the
// changes of the transaction under way.
class ColumnWatcher {
 public:
  // Installs the hook on `db`, finding the watched columns in its schema (a
  // watched column the schema lacks makes every update of its table count).
  static std::unique_ptr<ColumnWatcher> install(sqlite3* db, std::shared_ptr<WatchState> state);
  ~ColumnWatcher();
  ColumnWatcher(const ColumnWatcher&) = delete;
  ColumnWatcher& operator=(const ColumnWatcher&) = delete;

  // A transaction begins: nothing of it counted yet.
  void begin();
  // The transaction is about to commit as commit number `commit`: the items
  // it changed are logged (ItemChangeLog).
  void committing(uint64_t commit);
  // The transaction committed as commit number `commit` (the token's count
  // once it moves on): its marks are set.
  void committed(uint64_t commit);

 private:
  ColumnWatcher() = default;
  static void hook(void* self, sqlite3* db, int op, const char* db_name, const char* table,
                   sqlite3_int64 key1, sqlite3_int64 key2);
  void log_item(int64_t id, std::vector<int64_t>& into);
  // The works crediting the persons renamed in the transaction, logged
  // among its works (broad for those watches when they cannot be read).
  void log_renamed_persons();
  // Logs the integer the changed row holds in `column` before and after;
  // false when it cannot be read or is neither an integer nor NULL.
  bool log_column(sqlite3* db, int op, int column, std::vector<int64_t>& into);

  sqlite3* db_ = nullptr;
  std::shared_ptr<WatchState> state_;
  uint32_t pending_ = 0;
  uint32_t broad_ = 0;    // watches changed beyond the items' own rows
  uint32_t beyond_ = 0;   // the same, less the works' own rows
  uint32_t derived_ = 0;  // watches changed in the full-text index's own tables
  bool documents_changed_ = false;
  bool too_many_ = false;  // more item ids than an entry holds
  std::vector<int64_t> ids_;
  std::vector<int64_t> works_;
  std::vector<int64_t> work_rows_;
  std::vector<int64_t> persons_;  // renamed persons, whose works are logged as it commits
  uint32_t person_bits_ = 0;      // the watches their renames changed
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

}  // namespace corvale::storage
