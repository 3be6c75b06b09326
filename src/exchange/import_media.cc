/*
 * Finds the stored media item that each imported record describes and merges the record into it.
 * import_media_batch goes through the records in order: match_exchanged_media tries paths and file
 * names, then fingerprints, and apply_exchanged_media writes the title, the merged fields,
 * credits, tags and markers of a match. The first storage error leaves through TRY with earlier
 * writes still pending, so the caller needs an open transaction to undo a partial batch. A flag
 * for newly created tags is passed up from user_tag to the batch outcome.
 */
#include "exchange/import_media.h"

#include "exchange/import_checks.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/clock.h"
#include "catalog_ext/name_lookups.h"
#include "scan/path_blob.h"
#include "storage/statement.h"

namespace corvale::exchange {

using storage::StorageError;

namespace {

// Compares whole paths as bytes, once with a separator between root and relative path and once
// without, which suits a root that already ends in one. In SQLite || yields text, and text never
// equals a blob, hence the outer casts.
constexpr char kFullPathSql[] =
    "SELECT f.media_id FROM file_entry f JOIN library_root r ON r.id=f.root_id "
    "JOIN media_item m ON m.id=f.media_id WHERE m.kind=?3 AND "
    "(CAST(r.native_path||CAST(?2 AS BLOB)||f.relative_path AS BLOB)=?1 OR "
    "CAST(r.native_path||f.relative_path AS BLOB)=?1) LIMIT 1";
// Keep its conditions identical to those of kNameSelectSql: the count vouches for the row the
// other query then returns.
constexpr char kNameCountSql[] =
    "SELECT count(*) FROM file_entry f JOIN media_item m ON m.id=f.media_id "
    "WHERE f.display_name=?1 AND f.is_primary=1 AND m.kind=?2";
constexpr char kNameSelectSql[] =
    "SELECT f.media_id FROM file_entry f JOIN media_item m ON m.id=f.media_id "
    "WHERE f.display_name=?1 AND f.is_primary=1 AND m.kind=?2";
// The join on the revision keeps a fingerprint taken from another revision of the file from
// matching.
constexpr char kFingerprintSql[] =
    "SELECT f.media_id FROM fingerprint p JOIN file_entry f ON f.id=p.file_id AND "
    "f.revision=p.file_revision JOIN media_item m ON m.id=f.media_id WHERE p.algorithm=?1 AND "
    "p.digest=?2 AND f.is_primary=1 AND m.kind=?3 LIMIT 1";

constexpr char kTitleSql[] =
    "UPDATE media_item SET title=?1,normalized_title=lower(?1) WHERE id=?2";
// A null parameter keeps the stored value, while organized, play count and play duration can only
// rise: a stored play count of 7 stays 7 when the record says 3. The revision goes up by one even
// if no other value changes.
constexpr char kMergeSql[] =
    "UPDATE media_item SET organization_id=coalesce(?1,organization_id),url=coalesce(?2,url),"
    "release_date=coalesce(?3,release_date),rating=coalesce(?4,rating),"
    "organized=max(organized,?5),play_count=max(play_count,?6),"
    "play_duration_ms=max(play_duration_ms,?7),resume_ms=coalesce(?8,resume_ms),"
    "details=CASE WHEN ?9 IS NULL THEN details ELSE ?9 END,revision=revision+1,updated_ms=?10 "
    "WHERE id=?11";
constexpr char kCreditSql[] =
    "INSERT OR IGNORE INTO media_credit(media_id,contributor_id,role) VALUES(?1,?2,'performer')";
// A tag already on the item is set to accepted again, whatever it was before, but keeps its old
// updated_ms.
constexpr char kManualTagSql[] =
    "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) VALUES(?1,?2,1,?3) "
    "ON CONFLICT(media_id,tag_id) DO UPDATE SET accepted=1";
// The comparison is strict and ignores the title: a marker 499 ms away counts as the same one, a
// marker 500 ms away does not.
constexpr char kMarkerNearSql[] =
    "SELECT EXISTS(SELECT 1 FROM marker WHERE media_id=?1 AND abs(start_ms-?2)<500)";
constexpr char kMarkerSql[] =
    "INSERT INTO marker(media_id,title,start_ms,end_ms,primary_tag_id) VALUES(?1,?2,?3,?4,?5)";
constexpr char kMarkerTagSql[] = "INSERT OR IGNORE INTO marker_tag(marker_id,tag_id) VALUES(?1,?2)";

// Both separators count on every platform, so a path written on another system still splits.
bool is_separator(char c) { return c == '/' || c == '\\'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The kind selects between the two phash algorithms, so an image's hash is not looked up among
// those of videos. An unknown type gives none, and the matcher passes over that fingerprint.
std::optional<std::string_view> algorithm_of(std::string_view type, std::string_view kind) {
  if (type == "phash") return kind == kImageKind ? "phash-image-v1" : "phash-video-v1";
  if (type == "oshash") return "oshash-v1";
  if (type == "md5") return "md5";
  return std::nullopt;
}

// The first media id a query answers, or none.
Result<std::optional<int64_t>, StorageError> first_id(storage::Statement& st) {
  if (!TRY(st.step())) return std::optional<int64_t>{};
  return std::optional<int64_t>{st.column_int64(0)};
}

Result<std::optional<int64_t>, StorageError> by_full_path(sqlite3* db, std::string_view path,
                                                          std::string_view kind) {
  auto st = TRY(storage::Statement::cached(db, kFullPathSql));
  st->bind_blob(1, std::string_view(scan::encode_path_blob(path)));
  // The blob separator of this platform: stored paths are joined with it.
  st->bind_blob(2, scan::kPathSeparatorBlob);
  st->bind(3, kind);
  return first_id(*st);
}

Result<std::optional<int64_t>, StorageError> by_unique_name(sqlite3* db, std::string_view name,
                                                            std::string_view kind) {
  {
    auto count = TRY(storage::Statement::cached(db, kNameCountSql));
    count->bind(1, name);
    count->bind(2, kind);
    // Two items sharing a file name answer none, as no row would be a better guess than the other.
    if (!TRY(count->step()) || count->column_int64(0) != 1) return std::optional<int64_t>{};
  }
  auto st = TRY(storage::Statement::cached(db, kNameSelectSql));
  st->bind(1, name);
  st->bind(2, kind);
  return first_id(*st);
}

Result<std::optional<int64_t>, StorageError> by_fingerprint(sqlite3* db, std::string_view algorithm,
                                                            std::string_view digest,
                                                            std::string_view kind) {
  auto st = TRY(storage::Statement::cached(db, kFingerprintSql));
  st->bind(1, algorithm);
  st->bind_blob(2, digest);
  st->bind(3, kind);
  return first_id(*st);
}

// Sets no upper limit, unlike usable_time in the checks; seconds_to_ms clamps what is too large.
bool usable_seconds(double s) { return std::isfinite(s) && !(s < 0.0); }

// A day of the calendar as YYYY-MM-DD: the only form the catalogue stores.
// Anything else is dropped, so that one odd date cannot fail its whole
// batch (the import task names it before the batch is sent).
bool is_stored_date(std::string_view d) { return is_calendar_date(d); }

// Zero or less gives 0, which cannot lower a stored duration because kMergeSql takes the maximum.
// Above 9223372036854775 seconds the product would overflow, so the result is clamped.
int64_t duration_ms(int64_t whole_seconds) {
  if (whole_seconds < 1) return 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (whole_seconds > kMax / 1000) return kMax;
  return whole_seconds * 1000;
}

// Empty text counts as absent, so it cannot wipe a stored url or details; text of blanks alone
// counts as present. The view points into `v`, which must outlive it.
std::optional<std::string_view> present_text(const std::optional<std::string>& v) {
  if (!v || v->empty()) return std::nullopt;
  return std::string_view(*v);
}

// The user tag of a name, noting whether its row is new.
Result<int64_t, StorageError> user_tag(sqlite3* db, std::string_view name, bool& created) {
  const catalog_ext::UserTag tag = TRY(catalog_ext::ensure_user_tag(db, name));
  // Accumulates with |= because one flag serves many calls, and a later existing tag must not
  // clear it.
  created |= tag.created;
  return tag.id;
}

Result<void, StorageError> add_marker(sqlite3* db, int64_t media_id,
                                      const records::MarkerJson& marker, bool& created) {
  if (!usable_seconds(marker.seconds)) return {};
  const int64_t start = seconds_to_ms(marker.seconds);
  {
    auto near = TRY(storage::Statement::cached(db, kMarkerNearSql));
    near->bind(1, media_id);
    near->bind(2, start);
    // Returns before any tag is looked up, so a skipped marker creates no tag rows. Markers of the
    // same record are compared too: with starts at 10.0 s and 10.3 s only the first is stored.
    if (TRY(near->step()) && near->column_int64(0) != 0) return {};
  }
  std::optional<int64_t> primary;
  if (marker.primary_tag && !catalog_ext::trim_name(*marker.primary_tag).empty())
    primary = TRY(user_tag(db, *marker.primary_tag, created));
  std::optional<int64_t> end;
  if (marker.end_seconds && std::isfinite(*marker.end_seconds)) {
    const int64_t e = seconds_to_ms(*marker.end_seconds);
    // An end before the start is dropped and the marker kept without one; an end equal to the
    // start stays.
    if (e >= start) end = e;
  }
  auto insert = TRY(storage::Statement::cached(db, kMarkerSql));
  insert->bind(1, media_id);
  insert->bind(2, std::string_view(marker.title));
  insert->bind(3, start);
  insert->bind(4, end);
  insert->bind(5, primary);
  TRY(insert->run());
  // Must be read right after the insert: user_tag below may insert a tag row and change the
  // connection's last row id.
  const int64_t marker_id = sqlite3_last_insert_rowid(db);
  for (const std::string& name : marker.tags) {
    if (catalog_ext::trim_name(name).empty()) continue;
    const int64_t tag_id = TRY(user_tag(db, name, created));
    auto link = TRY(storage::Statement::cached(db, kMarkerTagSql));
    link->bind(1, marker_id);
    link->bind(2, tag_id);
    TRY(link->run());
  }
  return {};
}

}  // namespace

// Answers the last component as a view into `path`, ignoring trailing separators:
// "/media/clip.mp4/" gives "clip.mp4", while "/" gives none.
std::optional<std::string_view> exchanged_file_name(std::string_view path) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  size_t start = path.size();
  while (start > 0 && !is_separator(path[start - 1])) --start;
  const std::string_view name = path.substr(start);
  if (name.empty() || name == "..") return std::nullopt;
  // "C:" alone (from "C:\" or "C:") is a drive, not a file.
  if (start == 0 && name.size() == 2 && name[1] == ':') return std::nullopt;
  return name;
}

// One bad character or an odd length rejects the whole digest. "0aFF" decodes to the two bytes 10
// and 255; upper and lower case are both read.
std::optional<std::string> decode_hex_digest(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_value(hex[i]);
    const int lo = hex_value(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

int64_t seconds_to_ms(double seconds) {
  if (std::isnan(seconds)) return 0;
  // Cuts toward zero: 1.9999 s becomes 1999 ms. The clamps must come before the cast, since
  // converting a double outside the integer's range is undefined behaviour; infinities end up in
  // them as well.
  const double ms = std::trunc(seconds * 1000.0);
  // 2^63 is exact as a double; every value below it converts.
  if (ms >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (ms < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);
}

// Every file is tried before any fingerprint, and each file by path and then by name. A unique
// name match on the first file therefore wins over a full path match on the second.
Result<std::optional<int64_t>, StorageError> match_exchanged_media(sqlite3* db,
                                                                   const SceneJson& record,
                                                                   std::string_view kind) {
  for (const std::string& path : record.files) {
    if (auto id = TRY(by_full_path(db, path, kind))) return id;
    const std::optional<std::string_view> name = exchanged_file_name(path);
    if (!name) continue;
    if (auto id = TRY(by_unique_name(db, *name, kind))) return id;
  }
  for (const records::FingerprintJson& print : record.fingerprints) {
    const std::optional<std::string_view> algorithm = algorithm_of(print.type, kind);
    if (!algorithm) continue;
    const std::optional<std::string> digest = decode_hex_digest(print.fingerprint);
    // A digest that does not decode is passed over like an unknown type, so the remaining
    // fingerprints still get their chance.
    if (!digest) continue;
    if (auto id = TRY(by_fingerprint(db, *algorithm, *digest, kind))) return id;
  }
  return std::optional<int64_t>{};
}

// Merges one record into an item already matched and answers whether a tag row was created on the
// way. Blank names are skipped before each lookup, so they create no rows.
Result<bool, StorageError> apply_exchanged_media(sqlite3* db, int64_t media_id,
                                                 const SceneJson& record) {
  // A clock set before 1970 gives a negative time, which is stored as 0.
  const int64_t now = std::max<int64_t>(0, system_clock()->now_ms());
  bool created = false;

  if (record.title) {
    const std::string_view title = catalog_ext::trim_name(*record.title);
    if (!title.empty()) {
      auto st = TRY(storage::Statement::cached(db, kTitleSql));
      st->bind(1, title);
      st->bind(2, media_id);
      TRY(st->run());
    }
  }

  // Stays empty for a blank or absent studio, which keeps the stored organization; otherwise the
  // record's studio replaces it.
  std::optional<int64_t> organization;
  if (record.studio && !catalog_ext::trim_name(*record.studio).empty())
    organization = TRY(catalog_ext::ensure_studio(db, *record.studio));

  {
    auto st = TRY(storage::Statement::cached(db, kMergeSql));
    st->bind(1, organization);
    if (auto url = present_text(record.url))
      st->bind(2, *url);
    else
      st->bind_null(2);
    if (record.date && is_stored_date(*record.date))
      st->bind(3, std::string_view(*record.date));
    else
      st->bind_null(3);
    // Tests the range again, so a rating that did not go through left_out_values binds null and
    // the stored one survives.
    if (record.rating && *record.rating >= 0 && *record.rating <= 100)
      st->bind(4, *record.rating);
    else
      st->bind_null(4);
    // A record that is not organized binds 0, which cannot clear a stored 1 under max().
    st->bind(5, int64_t{record.organized ? 1 : 0});
    st->bind(6, record.play_count < 1 ? int64_t{0} : record.play_count);
    st->bind(7, duration_ms(record.play_duration));
    if (record.resume_time && usable_seconds(*record.resume_time))
      st->bind(8, seconds_to_ms(*record.resume_time));
    else
      st->bind_null(8);
    if (auto details = present_text(record.details))
      st->bind(9, *details);
    else
      st->bind_null(9);
    st->bind(10, now);
    st->bind(11, media_id);
    TRY(st->run());
  }

  for (const std::string& name : record.performers) {
    if (catalog_ext::trim_name(name).empty()) continue;
    const int64_t person = TRY(catalog_ext::ensure_person(db, name));
    auto st = TRY(storage::Statement::cached(db, kCreditSql));
    st->bind(1, media_id);
    st->bind(2, person);
    TRY(st->run());
  }

  for (const std::string& name : record.tags) {
    if (catalog_ext::trim_name(name).empty()) continue;
    const int64_t tag_id = TRY(user_tag(db, name, created));
    auto st = TRY(storage::Statement::cached(db, kManualTagSql));
    st->bind(1, media_id);
    st->bind(2, tag_id);
    st->bind(3, now);
    TRY(st->run());
  }

  for (const records::MarkerJson& marker : record.markers)
    TRY(add_marker(db, media_id, marker, created));
  return created;
}

// Applies at most one record to each item, the first that matches it. `earlier` may be null; it is
// only read here, so adding this batch's applied_ids to it is up to the caller. Every record ends
// as unmatched, repeated or matched, and only matched ones are written.
Result<MediaBatchOutcome, StorageError> import_media_batch(sqlite3* db,
                                                           std::vector<SceneJson> batch,
                                                           std::string_view kind,
                                                           const std::set<int64_t>* earlier) {
  MediaBatchOutcome out;
  std::set<int64_t> applied;
  for (size_t at = 0; at < batch.size(); ++at) {
    const SceneJson& record = batch[at];
    const std::optional<int64_t> media_id = TRY(match_exchanged_media(db, record, kind));
    if (!media_id) {
      ++out.unmatched;
      continue;
    }
    // The insert both tests and records the id. If records 0 and 2 match the same item, record 0
    // is applied and place 2 goes into `repeated`.
    if ((earlier && earlier->contains(*media_id)) || !applied.insert(*media_id).second) {
      out.repeated.push_back(at);
      continue;
    }
    out.tag_created |= TRY(apply_exchanged_media(db, *media_id, record));
    out.applied_ids.push_back(*media_id);
    ++out.matched;
  }
  return out;
}

}  // namespace corvale::exchange
