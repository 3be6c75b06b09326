/*
 * Keeps the work, folder_work and media_item rows in step with the folder plans. A run may first
 * move a work to its new folder, then applies each plan in batches, the first of which finds or
 * creates the work and the later ones reuse its id. Once the plans are written, the links they no
 * longer hold are cleared, and only then are works without media deleted, since clearing is what
 * empties them. The guards sit in the SQL conditions, so a refused change shows as zero changed
 * rows and not as an error.
 */
#include "catalog/folder_work_records.h"

#include "catalog/work_identity.h"
#include "storage/statement.h"

namespace corvale::catalog {

using storage::changed_rows;
using storage::Statement;
using storage::StorageError;

Result<int64_t, storage::StorageError> link_folder_work(sqlite3* tx, int64_t root_id,
                                                        std::span<const uint8_t> folder_blob,
                                                        std::string_view title,
                                                        const std::optional<std::string>& circle) {
  std::optional<int64_t> work_id;
  {
    auto find = TRY(Statement::prepare(
        tx, "SELECT work_id FROM folder_work WHERE root_id=?1 AND relative_path=?2"));
    find.bind(1, root_id).bind_blob(2, folder_blob);
    if (TRY(find.step())) work_id = find.column_int64(0);
  }
  if (work_id) {
    // The title<>?1 test leaves the row unwritten when the title is already the same, and a work
    // whose details now come from another source keeps its title.
    auto retitle = TRY(
        Statement::prepare(tx,
                           "UPDATE work SET title=?1 WHERE id=?2 AND metadata_source='folder' AND "
                           "catalog_state='local' AND title<>?1"));
    TRY(retitle.bind(1, title).bind(2, *work_id).run());
  } else {
    auto insert =
        TRY(Statement::prepare(tx,
                               "INSERT INTO work(title,work_type,catalog_state,metadata_source) "
                               "VALUES(?1,'other','local','folder')"));
    TRY(insert.bind(1, title).run());
    // The id must be read before the next insert on this connection, which could replace it.
    work_id = sqlite3_last_insert_rowid(tx);
    auto folder = TRY(Statement::prepare(
        tx, "INSERT INTO folder_work(work_id,root_id,relative_path) VALUES(?1,?2,?3)"));
    TRY(folder.bind(1, *work_id).bind(2, root_id).bind_blob(3, folder_blob).run());
  }
  if (circle && !circle->empty()) {
    const int64_t organization = TRY(find_or_create_circle(tx, *circle));
    // The NULL test lets a circle already attached win over the one from the folder name.
    auto attach = TRY(Statement::prepare(
        tx, "UPDATE work SET organization_id=?1 WHERE id=?2 AND organization_id IS NULL"));
    TRY(attach.bind(1, organization).bind(2, *work_id).run());
  }
  return *work_id;
}

Result<void, storage::StorageError> move_folder_work(sqlite3* tx, int64_t work_id, int64_t root_id,
                                                     std::span<const uint8_t> folder_blob) {
  // The NOT EXISTS test also matches the work's own row, so a move to the folder it already has
  // does nothing. A refused move still returns success; link_folder_work then finds whichever work
  // holds the folder.
  auto move = TRY(Statement::prepare(
      tx,
      "UPDATE folder_work SET relative_path=?3 WHERE work_id=?1 AND root_id=?2 AND NOT EXISTS("
      "SELECT 1 FROM folder_work o WHERE o.root_id=?2 AND o.relative_path=?3)"));
  return move.bind(1, work_id).bind(2, root_id).bind_blob(3, folder_blob).run();
}

Result<FolderPlanWrite, storage::StorageError> apply_folder_plan(
    sqlite3* tx, const Clock& clock, std::optional<int64_t> work_id, int64_t root_id,
    std::span<const uint8_t> folder_blob, std::string_view title,
    const std::optional<std::string>& circle, std::span<const FolderAssignment> batch) {
  FolderPlanWrite out;
  // With a work id given, the folder, title and circle are not used.
  out.work_id = work_id ? *work_id : TRY(link_folder_work(tx, root_id, folder_blob, title, circle));
  const int64_t now = clock.now_ms();
  // IS NOT compares NULL as a value. With <>, an item without a work would compare as NULL and
  // never be linked. When all four values already match, updated_ms stays as it was too.
  auto update = TRY(Statement::prepare(
      tx,
      "UPDATE media_item SET work_id=?1,role=?2,track_number=?3,disc_number=?6,updated_ms=?4 "
      "WHERE id=?5 AND (work_id IS NULL OR work_id IN (SELECT work_id FROM folder_work)) "
      "AND (work_id IS NOT ?1 OR role IS NOT ?2 OR track_number IS NOT ?3 "
      "OR disc_number IS NOT ?6)"));
  auto lookup = TRY(Statement::prepare(tx, "SELECT work_id FROM media_item WHERE id=?1"));
  for (const FolderAssignment& a : batch) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    update.reset();
    update.bind(1, out.work_id).bind(2, std::string_view(a.role)).bind(3, a.track_number);
    update.bind(4, now).bind(5, a.media_id).bind(6, a.disc_number);
    TRY(update.run());
    out.changed += static_cast<uint64_t>(changed_rows(tx));
    // Zero changed rows can mean that the item was already right or that another kind of work
    // holds it, so the item is read back to tell which. The NULL test comes first because SQLite
    // reads a NULL integer column as 0.
    lookup.reset();
    lookup.bind(1, a.media_id);
    if (TRY(lookup.step()) && !lookup.column_is_null(0) && lookup.column_int64(0) == out.work_id)
      out.media_ids.push_back(a.media_id);
  }
  return out;
}

// With old links 1 to 10, 2 to 10 and 3 to 11, and new links 1 to 10 and 2 to 12, the result is
// (2, 10) and (3, 11).
std::vector<std::pair<int64_t, int64_t>> stale_folder_links(const FolderLinkMap& old_links,
                                                            const FolderLinkMap& new_links) {
  std::vector<std::pair<int64_t, int64_t>> stale;
  for (const auto& [media_id, work_id] : old_links) {
    auto it = new_links.find(media_id);
    if (it == new_links.end() || it->second != work_id) stale.emplace_back(media_id, work_id);
  }
  return stale;
}

Result<uint64_t, storage::StorageError> unlink_stale_folder_media(
    sqlite3* tx, const Clock& clock, std::span<const std::pair<int64_t, int64_t>> pairs) {
  const int64_t now = clock.now_ms();
  // A stale pair may name an item that a plan has since given to another work. The work_id test
  // then matches no row, so the new link survives.
  auto update = TRY(Statement::prepare(
      tx,
      "UPDATE media_item SET work_id=NULL,role='main',track_number=NULL,updated_ms=?1 "
      "WHERE id=?2 AND work_id=?3"));
  uint64_t changed = 0;
  for (const auto& [media_id, work_id] : pairs) {
    update.reset();
    TRY(update.bind(1, now).bind(2, media_id).bind(3, work_id).run());
    changed += static_cast<uint64_t>(changed_rows(tx));
  }
  return changed;
}

Result<uint64_t, storage::StorageError> delete_empty_folder_works(sqlite3* tx,
                                                                  std::string_view root_ids_json) {
  // Any media_item row that names the work keeps it, whether or not its file is present. An empty
  // array "[]" selects no roots and deletes nothing.
  auto remove = TRY(Statement::prepare(
      tx,
      "DELETE FROM work WHERE id IN (SELECT work_id FROM folder_work "
      "WHERE root_id IN (SELECT value FROM json_each(?1))) "
      "AND NOT EXISTS(SELECT 1 FROM media_item WHERE work_id=work.id) "
      // Rows the user made for the work keep it, even without media.
      "AND NOT EXISTS(SELECT 1 FROM work_credit WHERE work_id=work.id) "
      "AND NOT EXISTS(SELECT 1 FROM shelf_work WHERE work_id=work.id) "
      "AND NOT EXISTS(SELECT 1 FROM subtitle_project WHERE work_id=work.id) "
      "AND NOT EXISTS(SELECT 1 FROM work_evidence WHERE work_id=work.id AND source='user')"));
  TRY(remove.bind(1, root_ids_json).run());
  return static_cast<uint64_t>(changed_rows(tx));
}

}  // namespace corvale::catalog
