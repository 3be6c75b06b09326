#include "catalog/tracks.h"

#include <algorithm>
#include <string>
#include <utility>

#include "catalog/media_row.h"
#include "catalog/track_place.h"
#include "scan/media_kind.h"
#include "scan/path_blob.h"
#include "storage/statement.h"

namespace corvale::catalog {

using catalog::MEDIA_ROW_COLUMNS;
using catalog::read_media_row;

using storage::Statement;

namespace {

constexpr char kPresentPrimary[] =
    "EXISTS(SELECT 1 FROM file_entry f WHERE f.media_id=m.id AND f.is_primary=1 "
    "AND f.state='present')";

// Every listed track of the work and the item ?2 (the page's position,
// whatever its role or file state), each with its primary file's path and
// whether it is listed.
const std::string& tracks_sql() {
  static const std::string sql =
      "SELECT " + std::string(MEDIA_ROW_COLUMNS) +
      ",(SELECT f.relative_path FROM file_entry f WHERE f.media_id=m.id AND f.is_primary=1 "
      "LIMIT 1),m.role='track' AND " +
      kPresentPrimary + " FROM media_item m WHERE m.work_id=?1 AND ((m.role='track' AND " +
      kPresentPrimary + ") OR m.id=?2)";
  return sql;
}

constexpr char kTrackIdsSql[] =
    "SELECT m.id,m.disc_number,m.track_number,f.relative_path FROM media_item m "
    "JOIN file_entry f ON f.media_id=m.id AND f.is_primary=1 AND f.state='present' "
    "WHERE m.work_id=?1 AND m.role='track'";

// A stored relative path, decoded; a blob that does not decode reads as
// none (its track sorts as a file at the top of the root without a name).
std::optional<std::string> decoded_path(const std::optional<storage::Blob>& blob) {
  if (!blob) return std::nullopt;
  auto path = scan::decode_path_blob(
      std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()));
  if (!path.ok()) return std::nullopt;
  return std::move(path).value();
}

struct ListedRow {
  catalog::PlacedTrack key;
  records::MediaRow row;
  bool listed = false;
};

catalog::PlacedTrack& placed_of(ListedRow& r) { return r.key; }
catalog::PlacedTrack& placed_of(catalog::PlacedTrack& t) { return t; }

// An AppleDouble companion ("._01.mp3", "__MACOSX/…") holds another file's
// metadata: an older catalogue may have taken one in as a track, the list
// never shows it.
bool is_companion(const std::optional<std::string>& path) {
  return path && scan::is_apple_double_path(*path);
}

bool is_listed(const ListedRow& r) { return r.listed; }
bool is_listed(const catalog::PlacedTrack&) { return true; }

// Places the tracks: their work's folder is the folder every listed one of
// them lies in (companions left out), so a bonus word in the work's title
// or above it marks none.
template <class Track>
void place_tracks(std::vector<Track>& tracks,
                  const std::vector<std::optional<std::string>>& paths) {
  std::vector<std::string_view> listed;
  for (size_t i = 0; i < tracks.size(); ++i)
    if (paths[i] && !is_companion(paths[i]) && is_listed(tracks[i])) listed.push_back(*paths[i]);
  const std::string folder = tracks_folder(listed);
  for (size_t i = 0; i < tracks.size(); ++i)
    if (paths[i]) placed_of(tracks[i]).place = track_place(*paths[i], folder);
}

bool listed_less(const ListedRow& a, const ListedRow& b) {
  return catalog::track_order_less(a.key, b.key);
}

}  // namespace

Result<void, StorageError> check_track_limit(uint32_t limit) {
  if (limit == 0 || limit > kTrackPageMax) return Err{storage::Refusal{"INVALID_LIMIT"}};
  return {};
}

Result<void, StorageError> check_track_work(int64_t work_id) {
  if (work_id < 1) return Err{storage::Refusal{"INVALID_WORK"}};
  return {};
}

Result<std::vector<records::MediaRow>, StorageError> list_track_rows(
    sqlite3* db, int64_t work_id, std::optional<int64_t> after_id, uint32_t limit) {
  TRY(check_track_limit(limit));
  auto st = TRY(storage::Statement::prepare(db, tracks_sql()));
  st.bind(1, work_id).bind(2, after_id);
  std::vector<std::optional<std::string>> paths;
  std::vector<ListedRow> rows =
      TRY(st.collect_rows([&paths](const Statement& s) -> Result<ListedRow, StorageError> {
        ListedRow r;
        r.row = TRY(read_media_row(s));
        paths.push_back(decoded_path(TRY(s.optional_blob(14))));
        r.listed = TRY(s.boolean(15));
        r.key.id = r.row.id;
        r.key.disc_number = r.row.disc_number;
        r.key.track_number = r.row.track_number;
        return r;
      }));
  place_tracks(rows, paths);
  for (size_t i = 0; i < rows.size(); ++i)
    if (is_companion(paths[i])) rows[i].listed = false;
  std::sort(rows.begin(), rows.end(), listed_less);

  auto from = rows.begin();
  if (after_id) {
    from = std::find_if(rows.begin(), rows.end(),
                        [&](const ListedRow& r) { return r.row.id == *after_id; });
    if (from == rows.end()) return std::vector<records::MediaRow>();
    ++from;
  }
  std::vector<records::MediaRow> page;
  for (auto it = from; it != rows.end() && page.size() < limit; ++it) {
    if (!it->listed) continue;
    records::MediaRow row = std::move(it->row);
    if (!it->key.place.variant.empty()) row.variant = it->key.place.variant;
    if (!it->key.place.format.empty()) row.format = it->key.place.format;
    page.push_back(std::move(row));
  }
  return page;
}

Result<std::vector<int64_t>, StorageError> list_track_id_rows(sqlite3* db, int64_t work_id,
                                                              std::optional<int64_t> playing) {
  auto st = TRY(Statement::prepare(db, kTrackIdsSql));
  st.bind(1, work_id);
  std::vector<std::optional<std::string>> paths;
  std::vector<catalog::PlacedTrack> tracks =
      TRY(st.collect_rows([&paths](Statement& s) -> Result<catalog::PlacedTrack, StorageError> {
        catalog::PlacedTrack t;
        t.id = TRY(s.integer(0));
        t.disc_number = TRY(s.optional_integer(1));
        t.track_number = TRY(s.optional_integer(2));
        paths.push_back(decoded_path(TRY(s.optional_blob(3))));
        return t;
      }));
  place_tracks(tracks, paths);
  for (size_t i = tracks.size(); i-- > 0;)
    if (is_companion(paths[i])) tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(i));
  std::sort(tracks.begin(), tracks.end(), catalog::track_order_less);

  const catalog::PlacedTrack* current = nullptr;
  if (playing) {
    for (const catalog::PlacedTrack& t : tracks)
      if (t.id == *playing) current = &t;
  }
  std::vector<int64_t> ids;
  for (const catalog::PlacedTrack& t : tracks) {
    if (static_cast<int64_t>(ids.size()) == kTrackIdsMax) break;
    if (current && t.place.variant_key != current->place.variant_key) continue;
    ids.push_back(t.id);
  }
  return ids;
}

}  // namespace corvale::catalog
