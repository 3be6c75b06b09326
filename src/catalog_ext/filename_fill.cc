/*
 * Pages through file names, matches them against one pattern and, when asked, writes the fields
 * found. run_filename_scan drives the loop with the last media id as its cursor and hands each
 * page's matches to apply_parsed_filenames, which runs on the writer's connection and turns names
 * into ids through the name lookups. The apply only reports that tags changed; the scan raises the
 * tag generation once the write has succeeded.
 */
#include "catalog_ext/filename_fill.h"

#include <algorithm>
#include <utility>

#include "catalog_ext/name_lookups.h"
#include "catalog_ext/tasks.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "storage/tag_generation.h"

namespace corvale::catalog_ext {

namespace {

using storage::StorageError;

constexpr char kSetTitleSql[] =
    "UPDATE media_item SET title=?1,normalized_title=lower(?1) WHERE id=?2";
constexpr char kSetDateSql[] = "UPDATE media_item SET release_date=?1 WHERE id=?2";
constexpr char kSetRatingSql[] = "UPDATE media_item SET rating=?1 WHERE id=?2";
// IGNORE passes over a credit that already exists, but SQLite still enforces foreign keys.
constexpr char kAddCreditSql[] =
    "INSERT OR IGNORE INTO media_credit(media_id,contributor_id,role) VALUES(?1,?2,'performer')";
constexpr char kSetStudioSql[] = "UPDATE media_item SET organization_id=?1 WHERE id=?2";
constexpr char kAcceptTagSql[] =
    "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) VALUES(?1,?2,1,?3) "
    "ON CONFLICT(media_id,tag_id) DO UPDATE SET accepted=1,updated_ms=excluded.updated_ms";
constexpr char kRaiseRevisionSql[] =
    "UPDATE media_item SET revision=revision+1,updated_ms=?1 WHERE id=?2";

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Binds the values as ?1, ?2, ... in order, runs the statement once and
// rewinds it.
template <class... Values>
Result<void, StorageError> run_for(storage::CachedStatement& st, Values... values) {
  // The comma fold runs left to right, so run_for(date, text, id) binds text as ?1 and id as ?2.
  int index = 0;
  ((void)st->bind(++index, values), ...);
  auto ran = st->run();
  // Rewinds after a failure too, because SQLite refuses to bind to a statement that was stepped
  // and not reset, and later rows reuse it.
  st->reset();
  return ran;
}

}  // namespace

// For example 3 gives 60, while 5 and 9 both give 100.
int64_t stored_rating(uint8_t digit) { return int64_t{std::min<uint8_t>(digit, 5)} * 20; }

bool is_catalogue_date(std::string_view text) {
  // The length test comes first so that the fixed indexes are in range. "2024-1-02" fails here
  // with 9 bytes, while "2024-13-99" passes the whole check.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!ascii_digit(text[i])) return false;
  return true;
}

Result<FilenameApplyCounts, StorageError> apply_parsed_filenames(
    sqlite3* db, std::span<const FilenameParseRow> rows, const FilenameApplyFlags& flags,
    int64_t now_ms) {
  // These statements are obtained before the first row, so one that cannot be prepared ends the
  // apply before it writes anything.
  auto title = TRY(storage::Statement::cached(db, kSetTitleSql));
  auto date = TRY(storage::Statement::cached(db, kSetDateSql));
  auto rating = TRY(storage::Statement::cached(db, kSetRatingSql));
  auto credit = TRY(storage::Statement::cached(db, kAddCreditSql));
  auto studio = TRY(storage::Statement::cached(db, kSetStudioSql));
  auto tag = TRY(storage::Statement::cached(db, kAcceptTagSql));
  auto revision = TRY(storage::Statement::cached(db, kRaiseRevisionSql));
  FilenameApplyCounts counts;
  for (const FilenameParseRow& row : rows) {
    const catalog::ParsedFilename& f = row.fields;
    const int64_t id = row.media_id;
    if (flags.title && f.title) {
      const std::string_view trimmed = trim_name(*f.title);
      if (!trimmed.empty()) TRY(run_for(title, trimmed, id));
    }
    // A date of other digits would fail the catalogue's release-date check
    // and roll the whole page back; the rest of the row is still written.
    if (flags.date && f.date && is_catalogue_date(*f.date))
      TRY(run_for(date, std::string_view(*f.date), id));
    if (flags.rating && f.rating) TRY(run_for(rating, stored_rating(*f.rating), id));
    if (flags.performers) {
      for (const std::string& name : f.performers) {
        if (trim_name(name).empty()) continue;
        const int64_t person = TRY(ensure_person(db, name));
        TRY(run_for(credit, id, person));
      }
    }
    if (flags.studio && f.studio && !trim_name(*f.studio).empty()) {
      const int64_t organization = TRY(ensure_studio(db, *f.studio));
      TRY(run_for(studio, organization, id));
    }
    if (flags.tags) {
      for (const std::string& name : f.tags) {
        if (trim_name(name).empty()) continue;
        const UserTag found = TRY(ensure_user_tag(db, name));
        TRY(run_for(tag, id, found.id, now_ms));
        // Set even when the tag was already accepted for this item.
        counts.tags_changed = true;
      }
    }
    TRY(run_for(revision, now_ms, id));
    // Counts the row even when its item is gone and the updates touched nothing.
    ++counts.rows;
  }
  return counts;
}

asio::awaitable<Result<FilenameScanTotals, StorageError>> run_filename_scan(
    storage::Storage storage, std::shared_ptr<const Clock> clock, FilenameScan scan,
    FilenameScanTrace* trace) {
  FilenameScanTotals totals;
  int64_t after_id = 0;
  for (;;) {
    auto read =
        tasks::media_paths(storage, scan.media_ids, scan.root_id, after_id, kFilenamePageRows);
    auto page = co_await std::move(read);
    if (!page) co_return Err{std::move(page).error()};
    if (trace) trace->pages.push_back(page->size());
    // Only an empty page ends the scan; a short one is followed by another read.
    if (page->empty()) break;
    std::vector<FilenameParseRow> matches;
    for (MediaPathRow& entry : *page) {
      // Moves on before the match is tried; otherwise a page without any match would be read again
      // forever.
      after_id = entry.media_id;
      ++totals.scanned;
      auto fields = catalog::parse_filename(scan.pattern, entry.display_name, scan.options);
      if (!fields) continue;
      ++totals.matched;
      matches.push_back({entry.media_id, std::move(entry.display_name), std::move(*fields)});
    }
    if (scan.apply && !matches.empty()) {
      auto write = storage::catalogue_write_again(
          storage, [rows = matches, flags = *scan.apply, clock](sqlite3* db) {
            return apply_parsed_filenames(db, rows, flags, stamp_ms(*clock));
          });
      auto applied = co_await std::move(write);
      if (!applied) co_return Err{std::move(applied).error()};
      totals.applied += applied->rows;
      if (applied->tags_changed) storage::raise_tag_generation();
    }
    for (FilenameParseRow& row : matches) {
      // The cap spans pages and stops only the keeping of rows: three pages of 256 matches keep
      // 256, 244 and 0 rows, while matched reaches 768.
      if (totals.rows.size() >= kMaxFilenameRows) break;
      totals.rows.push_back(std::move(row));
    }
  }
  co_return totals;
}

}  // namespace corvale::catalog_ext
