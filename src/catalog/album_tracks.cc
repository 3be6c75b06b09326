/*
 * Gives the tracks of local albums consecutive numbers derived from their file names.
 * renumber_local_albums first collects the album ids on a read connection, then sends a separate
 * write for each, in which renumber_album_tracks reads, sorts and updates that album's tracks.
 * Numbers that already match are not written, so a repeated run over unchanged albums changes
 * nothing.
 */
#include "catalog/album_tracks.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_rows.h"
#include "catalog/natural_order.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"
#include "storage/write_again.h"

namespace corvale::catalog {

using storage::changed_rows;
using storage::Statement;
using storage::StorageError;

namespace {

// `number` is what the row stores now, empty when it has none; `key` is computed from the name and
// decides the order first.
struct Track {
  int64_t media_id = 0;
  std::string display_name;
  std::optional<int64_t> number;
  int64_t key = 0;
};

}  // namespace

Result<uint64_t, storage::StorageError> renumber_album_tracks(sqlite3* tx, const Clock& clock,
                                                              int64_t work_id) {
  std::vector<Track> tracks;
  for (TrackNameRow& row : TRY(read_track_name_rows(tx, work_id))) {
    Track t;
    t.media_id = row.media_id;
    t.display_name = std::move(row.display_name);
    t.number = row.track_number;
    t.key = track_sort_key(t.display_name);
    tracks.push_back(std::move(t));
  }
  // The media id comes last so that tracks with equal keys and names keep the same order on every
  // run; otherwise their numbers could swap back and forth.
  std::sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) {
    if (a.key != b.key) return a.key < b.key;
    if (int c = natural_name_cmp(a.display_name, b.display_name); c != 0) return c < 0;
    return a.media_id < b.media_id;
  });
  const int64_t now = stamp_ms(clock);
  auto update = TRY(
      Statement::prepare(tx, "UPDATE media_item SET track_number=?1,updated_ms=?2 WHERE id=?3"));
  uint64_t changed = 0;
  int64_t position = 0;
  for (const Track& t : tracks) {
    ++position;
    // An empty number never equals a position, so unnumbered tracks are written. Stored numbers 1,
    // 3 and none, in sorted order, keep the first and write 2 and 3, two changes.
    if (t.number == position) continue;
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    update.reset();
    TRY(update.bind(1, position).bind(2, now).bind(3, t.media_id).run());
    changed += static_cast<uint64_t>(changed_rows(tx));
  }
  return changed;
}

Result<AlbumRenumberReport, storage::StorageError> renumber_local_albums(
    const storage::Storage& storage) {
  // The ids are gathered completely before any write, so the read lease taken inside the task is
  // not held while albums are updated.
  std::vector<int64_t> works = TRY(
      storage::run_storage_task(
          storage,
          [](const std::shared_ptr<storage::ReadPool>& pool)
              -> Result<std::vector<int64_t>, storage::StorageError> {
            auto lease = TRY(
                storage::lease_read_connection(pool, "corvale::catalog::renumber_local_albums"));
            auto select = TRY(Statement::prepare(
                lease.connection(),
                "SELECT w.id FROM work w WHERE w.metadata_source='local' AND "
                "w.catalog_state='local' AND w.rj_code IS NULL\n"
                "          AND NOT EXISTS(SELECT 1 FROM folder_work fw WHERE fw.work_id=w.id) AND "
                "NOT EXISTS(SELECT 1 FROM work_product_code c WHERE c.work_id=w.id) AND "
                "EXISTS(SELECT 1 FROM media_item m WHERE m.work_id=w.id AND m.role='cover') "
                "LIMIT 100000"));
            std::vector<int64_t> ids;
            while (TRY(select.step())) ids.push_back(select.column_int64(0));
            return ids;
          })
          .get());
  std::shared_ptr<const Clock> clock = storage.engine().clock;
  if (!clock) clock = system_clock();
  AlbumRenumberReport report;
  for (int64_t work_id : works) {
    // The callback may run more than once, so it keeps no results between tries: each try reads
    // and sorts the tracks again. It holds its own reference to the clock.
    auto changed = storage::write_again(
        storage, [clock, work_id](sqlite3* tx) -> Result<uint64_t, storage::StorageError> {
          return renumber_album_tracks(tx, *clock, work_id);
        });
    if (!changed.ok()) {
      // One album that overruns on every try (too large for a transaction)
      // must not keep the others from their numbers; it is tried again at
      // the next start.
      if (changed.error().is<storage::DeadlineExceeded>()) {
        ++report.skipped;
        continue;
      }
      // The counts gathered so far are dropped with the report; the caller gets just the error.
      return Err{std::move(changed).error()};
    }
    report.changed += *changed;
  }
  return report;
}

}  // namespace corvale::catalog
