#include "exchange/exchange_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/utf8.h"
#include "base/write_all.h"
#include "json/json.h"
#include "scan/path_blob.h"
#include "storage/statement.h"

namespace corvale::exchange {
namespace {

using storage::Statement;
using storage::StorageError;

constexpr std::string_view kPeopleSql =
    "SELECT name,aliases_json FROM contributor WHERE kind='person' ORDER BY name LIMIT 200000";
constexpr std::string_view kStudiosSql =
    "SELECT o.name,(SELECT p.name FROM organization p WHERE p.id=o.parent_id) FROM organization o "
    "ORDER BY o.name LIMIT 200000";
constexpr std::string_view kTagsSql =
    "SELECT t.id,t.display_name FROM tag t WHERE t.namespace='user' OR EXISTS(SELECT 1 FROM "
    "manual_tag m WHERE m.tag_id=t.id AND m.accepted=1) OR EXISTS(SELECT 1 FROM marker mk WHERE "
    "mk.primary_tag_id=t.id) ORDER BY t.display_name LIMIT 200000";
constexpr std::string_view kTagAliasesSql =
    "SELECT normalized_alias FROM tag_alias WHERE tag_id=?1 ORDER BY 1";
constexpr std::string_view kTagParentsSql =
    "SELECT p.display_name FROM tag_edge e JOIN tag p ON p.id=e.parent_id WHERE e.child_id=?1 "
    "ORDER BY 1";
constexpr std::string_view kMediaSql =
    "SELECT m.id,m.kind,m.title,(SELECT name FROM organization WHERE id=m.organization_id),m.url,"
    "m.release_date,m.rating,m.organized,m.play_count,m.play_duration_ms,m.resume_ms,m.details,"
    "m.created_ms,m.updated_ms,r.native_path,f.relative_path,f.id,f.revision FROM media_item m "
    "JOIN file_entry f ON f.media_id=m.id AND f.is_primary=1 JOIN library_root r ON "
    "r.id=f.root_id WHERE m.kind IN ('video','image') ORDER BY m.id LIMIT 500000";
constexpr std::string_view kPerformersSql =
    "SELECT c.name FROM media_credit mc JOIN contributor c ON c.id=mc.contributor_id WHERE "
    "mc.media_id=?1 AND mc.role='performer' ORDER BY c.name";
constexpr std::string_view kMediaTagsSql =
    "SELECT t.display_name FROM manual_tag mt JOIN tag t ON t.id=mt.tag_id WHERE mt.media_id=?1 "
    "AND mt.accepted=1 ORDER BY t.display_name";
constexpr std::string_view kFingerprintsSql =
    "SELECT algorithm,hex(digest) FROM fingerprint WHERE file_id=?1 AND file_revision=?2 AND "
    "algorithm IN ('oshash-v1','phash-video-v1','phash-image-v1','md5')";
constexpr std::string_view kMarkersSql =
    "SELECT mk.id,mk.title,mk.start_ms,mk.end_ms,(SELECT display_name FROM tag WHERE "
    "id=mk.primary_tag_id) FROM marker mk WHERE mk.media_id=?1 ORDER BY mk.start_ms";
constexpr std::string_view kMarkerTagsSql =
    "SELECT t.display_name FROM marker_tag mt JOIN tag t ON t.id=mt.tag_id WHERE mt.marker_id=?1 "
    "ORDER BY 1";

// One media row with what the later statements need.
struct MediaRow {
  int64_t id = 0;
  bool video = false;
  SceneJson record;
  std::string root_blob;
  std::string relative_blob;
  int64_t file_id = 0;
  int64_t file_revision = 0;
};

double ms_to_seconds(int64_t ms) { return static_cast<double>(ms) / 1000.0; }

std::vector<std::string> alias_list(const std::string& aliases_json) {
  auto parsed = json::from_json<std::vector<std::string>>(aliases_json);
  if (!parsed) return {};
  return std::move(parsed).value();
}

Result<std::vector<PerformerJson>, StorageError> collect_people(sqlite3* db) {
  auto st = TRY(Statement::prepare(db, kPeopleSql));
  return st.collect_rows([](Statement& s) -> Result<PerformerJson, StorageError> {
    PerformerJson p;
    p.name = TRY(s.text(0));
    p.aliases = alias_list(TRY(s.text(1)));
    return p;
  });
}

Result<std::vector<StudioJson>, StorageError> collect_studios(sqlite3* db) {
  auto st = TRY(Statement::prepare(db, kStudiosSql));
  return st.collect_rows([](Statement& s) -> Result<StudioJson, StorageError> {
    StudioJson studio;
    studio.name = TRY(s.text(0));
    studio.parent_studio = TRY(s.optional_text(1));
    return studio;
  });
}

Result<std::vector<TagJson>, StorageError> collect_tags(sqlite3* db) {
  auto st = TRY(Statement::prepare(db, kTagsSql));
  using Row = std::pair<int64_t, TagJson>;
  auto rows = TRY(st.collect_rows([](Statement& s) -> Result<Row, StorageError> {
    Row row;
    row.first = TRY(s.integer(0));
    row.second.name = TRY(s.text(1));
    return row;
  }));
  std::vector<TagJson> tags;
  tags.reserve(rows.size());
  for (auto& [id, tag] : rows) {
    tag.aliases = TRY(collect_texts_for_id(db, kTagAliasesSql, id));
    tag.parents = TRY(collect_texts_for_id(db, kTagParentsSql, id));
    tags.push_back(std::move(tag));
  }
  return tags;
}

Result<MediaRow, StorageError> read_media_row(Statement& s) {
  MediaRow row;
  row.id = TRY(s.integer(0));
  row.video = TRY(s.text(1)) == "video";
  SceneJson& r = row.record;
  r.title = TRY(s.text(2));
  r.studio = TRY(s.optional_text(3));
  r.url = TRY(s.optional_text(4));
  r.date = TRY(s.optional_text(5));
  r.rating = TRY(s.optional_integer(6));
  r.organized = TRY(s.integer(7)) == 1;
  r.play_count = TRY(s.integer(8));
  r.play_duration = TRY(s.integer(9)) / 1000;
  if (auto resume = TRY(s.optional_integer(10))) r.resume_time = ms_to_seconds(*resume);
  r.details = TRY(s.text(11));
  r.created_at = format_utc_timestamp(TRY(s.integer(12)));
  r.updated_at = format_utc_timestamp(TRY(s.integer(13)));
  row.root_blob = s.column_bytes(14);
  row.relative_blob = s.column_bytes(15);
  row.file_id = TRY(s.integer(16));
  row.file_revision = TRY(s.integer(17));
  return row;
}

// The root joined with the path below it, as text; none when either does
// not decode.
std::optional<std::string> joined_path(const MediaRow& row) {
  auto root = scan::decode_path_blob(row.root_blob);
  auto relative = scan::decode_path_blob(row.relative_blob);
  if (!root || !relative) return std::nullopt;
  std::string path;
  if (!relative->empty() && relative->front() == scan::kPathSeparator) {
    path = *relative;
  } else {
    path = *root;
    if (!path.empty() && path.back() != scan::kPathSeparator) path.push_back(scan::kPathSeparator);
    path += *relative;
  }
  return utf8_lossy(path);
}

Result<std::vector<records::FingerprintJson>, StorageError> collect_fingerprints(
    sqlite3* db, int64_t file_id, int64_t revision) {
  auto st = TRY(Statement::cached(db, kFingerprintsSql));
  st->bind(1, file_id).bind(2, revision);
  return st->collect_rows([](Statement& s) -> Result<records::FingerprintJson, StorageError> {
    records::FingerprintJson print;
    const std::string algorithm = TRY(s.text(0));
    print.type = algorithm == "md5" ? "md5" : algorithm == "oshash-v1" ? "oshash" : "phash";
    print.fingerprint = TRY(s.text(1));
    for (char& c : print.fingerprint)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return print;
  });
}

Result<std::vector<records::MarkerJson>, StorageError> collect_markers(sqlite3* db,
                                                                       int64_t media_id) {
  using Row = std::pair<int64_t, records::MarkerJson>;
  std::vector<Row> rows;
  {
    auto st = TRY(Statement::cached(db, kMarkersSql));
    st->bind(1, media_id);
    rows = TRY(st->collect_rows([](Statement& s) -> Result<Row, StorageError> {
      Row row;
      row.first = TRY(s.integer(0));
      records::MarkerJson& m = row.second;
      m.title = TRY(s.text(1));
      m.seconds = ms_to_seconds(TRY(s.integer(2)));
      if (auto end = TRY(s.optional_integer(3))) m.end_seconds = ms_to_seconds(*end);
      m.primary_tag = TRY(s.optional_text(4));
      return row;
    }));
  }
  std::vector<records::MarkerJson> markers;
  markers.reserve(rows.size());
  for (auto& [id, marker] : rows) {
    marker.tags = TRY(collect_texts_for_id(db, kMarkerTagsSql, id));
    markers.push_back(std::move(marker));
  }
  return markers;
}

}  // namespace

Result<std::vector<std::string>, StorageError> collect_texts_for_id(sqlite3* db,
                                                                    std::string_view sql,
                                                                    int64_t id) {
  auto st = TRY(Statement::cached(db, sql));
  st->bind(1, id);
  return st->collect_rows([](Statement& s) { return s.text(0); });
}

Result<ExchangeFolder, StorageError> collect_exchange(sqlite3* db) {
  ExchangeFolder out;
  out.performers = TRY(collect_people(db));
  out.studios = TRY(collect_studios(db));
  out.tags = TRY(collect_tags(db));
  std::vector<MediaRow> rows;
  {
    auto st = TRY(Statement::prepare(db, kMediaSql));
    rows = TRY(st.collect_rows(read_media_row));
  }
  for (MediaRow& row : rows) {
    SceneJson& r = row.record;
    if (auto path = joined_path(row)) r.files.push_back(std::move(*path));
    r.performers = TRY(collect_texts_for_id(db, kPerformersSql, row.id));
    r.tags = TRY(collect_texts_for_id(db, kMediaTagsSql, row.id));
    r.fingerprints = TRY(collect_fingerprints(db, row.file_id, row.file_revision));
    r.markers = TRY(collect_markers(db, row.id));
    (row.video ? out.scenes : out.images).push_back(std::move(r));
  }
  return out;
}

RecordFolder::RecordFolder(std::string path, WriteBytes write)
    : path_(std::move(path)), write_(std::move(write)) {
  if (!write_) write_ = [](int fd, std::string_view bytes) { return write_all(fd, bytes); };
}

Result<void, std::string> RecordFolder::write_record(const std::string& stem,
                                                     std::string_view text) {
  if (!made_) {
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);
    if (ec) return Err{ec.message()};
    made_ = true;
  }
  uint64_t& last = taken_[stem];
  for (uint64_t n = last + 1;; ++n) {
    std::string name = stem;
    if (n > 1) name += "." + std::to_string(n);
    name += ".json";
    const std::string path = path_ + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      const int e = errno;
      if (e == EEXIST) continue;
      return Err{std::system_category().message(e)};
    }
    int failed = write_(fd, text);
    if (::close(fd) != 0 && failed == 0) failed = errno;
    if (failed != 0) {
      // A half-written record would stop the next import of the folder.
      ::unlink(path.c_str());
      return Err{std::system_category().message(failed)};
    }
    last = n;
    return {};
  }
}

Result<void, std::string> write_scene_file(RecordFolder& folder, const std::string& stem,
                                           const SceneJson& record) {
  return folder.write_record(stem, scene_json_text(record));
}

Result<ExchangeCounts, std::string> write_exchange_folder(const std::string& folder,
                                                          ExchangeFolder lists, WriteBytes write) {
  ExchangeCounts counts;
  counts.directory = utf8_lossy(folder);
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  RecordFolder performers(base + std::string(kPerformersFolder), write);
  for (const PerformerJson& p : lists.performers) {
    TRY(performers.write_record(export_file_stem(p.name), performer_json_text(p)));
    ++counts.performers;
  }
  RecordFolder studios(base + std::string(kStudiosFolder), write);
  for (const StudioJson& s : lists.studios) {
    TRY(studios.write_record(export_file_stem(s.name), studio_json_text(s)));
    ++counts.studios;
  }
  RecordFolder tags(base + std::string(kTagsFolder), write);
  for (const TagJson& t : lists.tags) {
    TRY(tags.write_record(export_file_stem(t.name), tag_json_text(t)));
    ++counts.tags;
  }
  RecordFolder scenes(base + std::string(kScenesFolder), write);
  for (const SceneJson& s : lists.scenes) {
    TRY(write_scene_file(scenes, export_file_stem(scene_stem_source(s)) + "." + scene_suffix(s), s));
    ++counts.scenes;
  }
  RecordFolder images(base + std::string(kImagesFolder), write);
  for (const SceneJson& s : lists.images) {
    TRY(write_scene_file(images, export_file_stem(scene_stem_source(s)) + "." + files_digest_suffix(s),
                         s));
    ++counts.images;
  }
  return counts;
}

}  // namespace corvale::exchange
