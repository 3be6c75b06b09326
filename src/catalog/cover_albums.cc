#include "catalog/cover_albums.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "catalog/album_tracks.h"
#include "catalog/catalog_rows.h"
#include "catalog/cover_choice.h"
#include "catalog/folder_plan.h"
#include "catalog/generic_folders.h"
#include "catalog/natural_order.h"
#include "catalog/path_parts.h"
#include "catalog/product_code.h"
#include "catalog/stored_path.h"
#include "storage/statement.h"
#include "storage/write_again.h"

namespace corvale::catalog {

using storage::changed_rows;
using storage::Statement;

namespace {

using storage::StorageError;

constexpr std::array<std::string_view, 4> kCoverFileNames = {"cover.jpg", "cover.jpeg", "cover.png",
                                                             "thumb.png"};

using LooseRow = LooseMediaRow;

struct CoverRow {
  int64_t root_id = 0;
  std::vector<uint8_t> relative_path;
  int64_t work_id = 0;
};

struct FolderKey {
  int64_t root_id;
  std::string folder;
  bool operator<(const FolderKey& other) const {
    if (root_id != other.root_id) return root_id < other.root_id;
    return folder_path_less(folder, other.folder);
  }
};

constexpr const char* kCoverRowsSql =
    "SELECT f.root_id,f.relative_path,m.work_id FROM media_item m JOIN file_entry f ON "
    "f.media_id=m.id AND f.is_primary=1 JOIN work w ON w.id=m.work_id\n"
    "          WHERE m.role='cover' AND w.metadata_source='local' AND w.catalog_state='local' "
    "AND w.rj_code IS NULL AND NOT EXISTS(SELECT 1 FROM folder_work fw WHERE fw.work_id=w.id) "
    "AND NOT EXISTS(SELECT 1 FROM work_product_code c WHERE c.work_id=w.id)";

Result<std::vector<CoverRow>, StorageError> read_cover_rows(sqlite3* db) {
  auto covers = TRY(Statement::prepare(db, kCoverRowsSql));
  return covers.collect_rows([](const Statement& st) -> Result<CoverRow, StorageError> {
    return CoverRow{TRY(st.integer(0)), TRY(st.blob(1)), TRY(st.integer(2))};
  });
}

// The folder of a stored relative path: the path without its last
// component (empty for a file in the root folder); none for a path without
// a parent at all. A blob that does not decode gives the decoder's error,
// whose words are the path error's own, which the works listing passes on
// unchanged.
Result<std::optional<std::string>, StorageError> folder_of(const std::vector<uint8_t>& blob) {
  auto decoded = decode_stored_path(blob);
  if (!decoded.ok()) return Err{std::move(decoded).error()};
  const std::string path = std::move(decoded).value();
  if (path.empty() || path == "/") return std::optional<std::string>{};
  return std::optional<std::string>(std::string(parent_path(path)));
}

// Errors after which no later write can succeed either.
bool ends_pass(const StorageError& e) {
  return e.is<storage::Closed>() || e.is<storage::Poisoned>() || e.is<storage::WriterPanicked>();
}

}  // namespace

bool is_cover_candidate(std::string_view display_name, const std::optional<std::string>& code) {
  if (display_name.empty() || !code) return false;
  const std::string lower = ascii_lower(display_name);
  if (std::find(kCoverFileNames.begin(), kCoverFileNames.end(), lower) == kCoverFileNames.end())
    return false;
  return is_strict_code(*code);
}

Result<bool, StorageError> attach_album_tracks(sqlite3* tx, const Clock& clock, int64_t work_id,
                                               std::span<const int64_t> track_ids) {
  auto attach = TRY(Statement::prepare(
      tx, "UPDATE media_item SET work_id=?1,role='track' WHERE id=?2 AND work_id IS NULL"));
  int64_t sum = 0;
  for (int64_t id : track_ids) {
    attach.reset();
    TRY(attach.bind(1, work_id).bind(2, id).run());
    sum += changed_rows(tx);
  }
  if (sum > 0) TRY(renumber_album_tracks(tx, clock, work_id));
  return sum > 0;
}

Result<bool, StorageError> create_cover_album(sqlite3* tx, std::string_view title, int64_t cover_id,
                                              std::span<const int64_t> track_ids) {
  {
    auto check = TRY(Statement::prepare(tx, "SELECT work_id IS NULL FROM media_item WHERE id=?1"));
    check.bind(1, cover_id);
    if (!TRY(check.step())) return Err{StorageError(storage::sqlite_no_row())};
    if (check.column_int64(0) == 0) return false;
  }
  auto insert =
      TRY(Statement::prepare(tx,
                             "INSERT INTO work(title,work_type,catalog_state,metadata_source) "
                             "VALUES(?1,'voice','local','local')"));
  TRY(insert.bind(1, title).run());
  const int64_t work_id = sqlite3_last_insert_rowid(tx);
  auto cover = TRY(Statement::prepare(
      tx, "UPDATE media_item SET work_id=?1,role='cover' WHERE id=?2 AND work_id IS NULL"));
  TRY(cover.bind(1, work_id).bind(2, cover_id).run());
  auto track = TRY(Statement::prepare(
      tx,
      "UPDATE media_item SET work_id=?1,role='track',track_number=?2 WHERE id=?3 AND work_id IS "
      "NULL"));
  int64_t n = 0;
  for (int64_t id : track_ids) {
    track.reset();
    TRY(track.bind(1, work_id).bind(2, ++n).bind(3, id).run());
  }
  return true;
}

namespace {

// The name that titles an album in `folder`: its last component, or, when
// that is a container or image folder ("mp3", "scans"), the nearest folder
// above that is not; a folder with only such folders above keeps its own
// name.
std::string_view album_title_folder(std::string_view folder) {
  const std::string_view own = path_file_name(folder);
  std::string_view at = folder;
  while (is_untitled_folder_name(path_file_name(at))) {
    at = parent_path(at);
    if (path_file_name(at).empty()) return own;
  }
  return path_file_name(at);
}

}  // namespace

Result<CoverAlbumReport, StorageError> group_cover_albums(const storage::Storage& storage) {
  // The rows are read on the calling thread: the works listing runs this
  // pass inside its own catalogue task, and a task there must never wait for
  // another task of the same pool.
  std::vector<LooseRow> loose;
  std::map<FolderKey, std::vector<const LooseRow*>> groups;
  std::map<FolderKey, int64_t> album_index;
  {
    auto lease = TRY(storage::lease_read_connection(storage.read_pool(),
                                                    "corvale::catalog::group_cover_albums"));
    loose = TRY(read_loose_media_rows(lease.connection()));
    bool loose_audio = false;
    for (const LooseRow& row : loose) {
      std::optional<std::string> folder = TRY(folder_of(row.relative_path));
      if (!folder) continue;
      loose_audio = loose_audio || row.kind == "audio";
      groups[FolderKey{row.root_id, std::move(*folder)}].push_back(&row);
    }
    // Only loose audio is ever grouped. Without any, the local albums'
    // covers, a walk over every work's items (60-80 ms at 100,000 items),
    // are not read: the usual case, as the works listing runs this pass
    // before every page.
    if (!loose_audio) return CoverAlbumReport{};
    for (const CoverRow& row : TRY(read_cover_rows(lease.connection()))) {
      std::optional<std::string> folder = TRY(folder_of(row.relative_path));
      if (!folder) continue;
      album_index.emplace(FolderKey{row.root_id, std::move(*folder)}, row.work_id);
    }
  }

  std::shared_ptr<const Clock> clock = storage.engine().clock;
  if (!clock) clock = system_clock();
  CoverAlbumReport report;
  for (const auto& [key, entries] : groups) {
    std::vector<const LooseRow*> tracks;
    for (const LooseRow* e : entries)
      if (e->kind == "audio") tracks.push_back(e);
    if (tracks.empty()) continue;
    std::sort(tracks.begin(), tracks.end(), [](const LooseRow* a, const LooseRow* b) {
      const int64_t ka = track_sort_key(a->display_name), kb = track_sort_key(b->display_name);
      if (ka != kb) return ka < kb;
      if (int c = natural_name_cmp(a->display_name, b->display_name); c != 0) return c < 0;
      return a->media_id < b->media_id;
    });
    std::vector<int64_t> track_ids;
    for (const LooseRow* t : tracks) track_ids.push_back(t->media_id);

    Result<bool, StorageError> written = false;
    if (auto album = album_index.find(key); album != album_index.end()) {
      const int64_t work_id = album->second;
      written = storage::write_again(
          storage, [clock, work_id, track_ids](sqlite3* tx) -> Result<bool, StorageError> {
            return attach_album_tracks(tx, *clock, work_id, track_ids);
          });
    } else {
      std::vector<const LooseRow*> candidates;
      size_t images = 0;
      for (const LooseRow* e : entries) {
        if (e->kind != "image") continue;
        ++images;
        if (is_cover_candidate(e->display_name, e->ocr_code)) candidates.push_back(e);
      }
      if (candidates.size() != 1 || images > 2) continue;
      const std::string_view last = path_file_name(key.folder);
      if (last.empty()) continue;
      const std::string title = utf8_lossy(album_title_folder(key.folder));
      if (title.empty()) continue;
      const int64_t cover_id = candidates.front()->media_id;
      written = storage::write_again(
          storage, [title, cover_id, track_ids](sqlite3* tx) -> Result<bool, StorageError> {
            return create_cover_album(tx, title, cover_id, track_ids);
          });
    }
    if (!written.ok()) {
      if (ends_pass(written.error())) return Err{std::move(written).error()};
      // Rolled back whole (it overran on every try, or failed on this
      // folder's rows); considered again on the next pass.
      ++report.skipped;
      continue;
    }
    if (*written) ++report.grouped;
  }
  return report;
}

}  // namespace corvale::catalog
