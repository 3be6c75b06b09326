#include "scan/upsert.h"

#include <sqlite3.h>

#include <cstring>
#include <limits>
#include <memory>

#include "base/utf8.h"
#include "scan/media_kind.h"
#include "scan/path_blob.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"

namespace corvale::scan {

using storage::Statement;

namespace {

constexpr const char* kRefingerprintSql =
    "SELECT EXISTS(SELECT 1 FROM fingerprint p JOIN file_entry f ON f.id=p.file_id AND "
    "f.revision=p.file_revision\n"
    "                         WHERE p.algorithm=?1 AND p.digest=?2 AND f.state='present'\n"
    "                         AND NOT(f.root_id=?3 AND f.path_key=?4))";

constexpr const char* kLookupSql =
    "SELECT f.id,f.media_id,f.revision,f.byte_size,f.mtime_ns,f.filesystem_id,p.digest FROM "
    "file_entry f\n"
    "         LEFT JOIN fingerprint p ON p.file_id=f.id AND p.file_revision=f.revision AND "
    "p.algorithm=?3\n"
    "         WHERE f.root_id=?1 AND f.path_key=?2";

constexpr const char* kInsertMediaSql =
    "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
    "VALUES(?1,?2,?2,?3,?3)";

constexpr const char* kInsertFileSql =
    "INSERT INTO "
    "file_entry(media_id,root_id,relative_path,path_key,display_name,filesystem_id,byte_size,mtime_"
    "ns,scan_epoch,is_primary) VALUES(?1,?2,?3,?3,?4,?5,?6,?7,?8,1)";

constexpr const char* kBumpFileSql =
    "UPDATE file_entry SET revision=?2,byte_size=?3,mtime_ns=?4,filesystem_id=?5 WHERE id=?1";

constexpr const char* kBumpMediaSql =
    "UPDATE media_item SET updated_ms=?2,revision=revision+1 WHERE id=?1";

constexpr const char* kCancelJobsSql =
    "UPDATE job SET "
    "state='cancelled',lease_owner=NULL,lease_until_ms=NULL,fencing_token=fencing_token+1 WHERE "
    "file_id=?1 AND input_revision<>?2 AND state NOT IN ('done','failed','cancelled')";

constexpr const char* kSeenSql = "UPDATE file_entry SET scan_epoch=?2,state='present' WHERE id=?1";

constexpr const char* kSampleRowSql =
    "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) "
    "VALUES(?1,?2,?3,?4,0) ON CONFLICT DO NOTHING";

constexpr const char* kFullRowSql =
    "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) "
    "VALUES(?1,?2,?3,?4,1) ON CONFLICT DO NOTHING";

constexpr const char* kOtherFullRowSql =
    "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file)\n"
    "          SELECT id,revision,?1,?2,1 FROM file_entry WHERE id=?3 AND revision=?4 AND "
    "byte_size=?5 AND mtime_ns=?6 AND filesystem_id IS ?7\n"
    "          ON CONFLICT DO NOTHING";

constexpr const char* kScanJobSql =
    "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) "
    "VALUES(?1,?2,?3,'scan','queued','{\"next_stages\":[\"thumbnail\",\"analysis\"]}') ON "
    "CONFLICT(idempotency_key) DO NOTHING";

// The statements of one call, borrowed from the connection's cache on first
// use and reset before each.
class Statements {
 public:
  explicit Statements(sqlite3* db) : db_(db) { borrowed_.reserve(16); }  // stable addresses
  Result<Statement*, storage::StorageError> get(const char* sql) {
    for (auto& [text, stmt] : borrowed_) {
      if (text == sql) return &stmt->reset();
    }
    borrowed_.emplace_back(sql, TRY(Statement::cached(db_, sql)));
    return &*borrowed_.back().second;
  }

 private:
  sqlite3* db_;
  std::vector<std::pair<const char*, storage::CachedStatement>> borrowed_;
};

}  // namespace

std::string scan_job_key(int64_t file_id, int64_t revision) {
  return "scan:" + std::to_string(file_id) + ":" + std::to_string(revision);
}

std::string file_display_name(std::string_view path) {
  const std::string_view name = path_file_name(path);
  return utf8_lossy(name.empty() ? path : name);
}

std::string file_title(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return "..";
  if (name.empty() || name == "." || name == "/") return utf8_lossy(path);
  return utf8_lossy(file_name_stem(name));
}

Result<IngestWriteOutcome, storage::StorageError> upsert_scanned_files(
    sqlite3* db, const std::vector<FingerprintedFile>& records, const Clock& clock) {
  const auto began = clock.monotonic();
  Statements statements(db);
  IngestWriteOutcome out;
  for (const FingerprintedFile& rec : records) {
    const std::string sample = digest_bytes(rec.sample_digest);
    if (!rec.full_digest) {
      Statement& check = *TRY(statements.get(kRefingerprintSql));
      check.bind(1, kSampleAlgorithm)
          .bind_blob(2, sample)
          .bind(3, rec.root_id)
          .bind_blob(4, rec.path_key);
      TRY(check.step());
      if (check.column_int64(0) != 0) {
        out.refingerprint = true;
        break;
      }
    }
    struct Existing {
      int64_t id, media_id, revision, size, mtime;
      std::optional<std::string> fsid, sample;
    };
    std::optional<Existing> row;
    {
      Statement& lookup = *TRY(statements.get(kLookupSql));
      lookup.bind(1, rec.root_id).bind_blob(2, rec.path_key).bind(3, kSampleAlgorithm);
      if (TRY(lookup.step())) {
        row =
            Existing{lookup.column_int64(0),    lookup.column_int64(1), lookup.column_int64(2),
                     lookup.column_int64(3),    lookup.column_int64(4), lookup.column_opt_bytes(5),
                     lookup.column_opt_bytes(6)};
      }
    }
    const int64_t now = stamp_ms(clock);
    const std::string display_name = file_display_name(rec.path);
    int64_t file_id = 0;
    int64_t revision = 1;
    if (!row) {
      Statement& media = *TRY(statements.get(kInsertMediaSql));
      media.bind(1, media_kind_name(rec.media_kind)).bind(2, file_title(rec.path)).bind(3, now);
      TRY(media.run());
      const int64_t media_id = sqlite3_last_insert_rowid(db);
      Statement& file = *TRY(statements.get(kInsertFileSql));
      file.bind(1, media_id)
          .bind(2, rec.root_id)
          .bind_blob(3, rec.path_key)
          .bind(4, display_name)
          .bind_optional_blob(5, rec.stamp.filesystem_id)
          .bind(6, rec.stamp.byte_size)
          .bind(7, rec.stamp.mtime_ns)
          .bind(8, rec.scan_epoch);
      TRY(file.run());
      file_id = sqlite3_last_insert_rowid(db);
      ++out.inserted;
    } else {
      file_id = row->id;
      revision = row->revision;
      const bool same_stamp = row->size == rec.stamp.byte_size &&
                              row->mtime == rec.stamp.mtime_ns &&
                              row->fsid == rec.stamp.filesystem_id;
      if (same_stamp && row->sample && *row->sample == sample) {
        ++out.unchanged;
      } else {
        if (row->revision == std::numeric_limits<int64_t>::max())
          return err(storage::file_revision_overflow_error());
        revision = row->revision + 1;
        Statement& bump = *TRY(statements.get(kBumpFileSql));
        bump.bind(1, file_id)
            .bind(2, revision)
            .bind(3, rec.stamp.byte_size)
            .bind(4, rec.stamp.mtime_ns)
            .bind_optional_blob(5, rec.stamp.filesystem_id);
        TRY(bump.run());
        Statement& media = *TRY(statements.get(kBumpMediaSql));
        media.bind(1, row->media_id).bind(2, now);
        TRY(media.run());
        Statement& cancel = *TRY(statements.get(kCancelJobsSql));
        cancel.bind(1, file_id).bind(2, revision);
        TRY(cancel.run());
        ++out.changed;
      }
      Statement& seen = *TRY(statements.get(kSeenSql));
      seen.bind(1, file_id).bind(2, rec.scan_epoch);
      TRY(seen.run());
    }
    {
      Statement& fp = *TRY(statements.get(kSampleRowSql));
      fp.bind(1, file_id).bind(2, revision).bind(3, kSampleAlgorithm).bind_blob(4, sample);
      TRY(fp.run());
    }
    if (rec.full_digest) {
      Statement& fp = *TRY(statements.get(kFullRowSql));
      fp.bind(1, file_id)
          .bind(2, revision)
          .bind(3, kFullAlgorithm)
          .bind_blob(4, digest_bytes(*rec.full_digest));
      TRY(fp.run());
      ++out.full_digests_offered;
      out.full_digest_rows += static_cast<uint64_t>(storage::changed_rows(db));
    }
    if (rec.same_content && rec.same_content->full_digest) {
      const SameContentFile& other = *rec.same_content;
      Statement& fp = *TRY(statements.get(kOtherFullRowSql));
      fp.bind(1, kFullAlgorithm)
          .bind_blob(2, digest_bytes(*other.full_digest))
          .bind(3, other.file_id)
          .bind(4, other.revision)
          .bind(5, other.stamp.byte_size)
          .bind(6, other.stamp.mtime_ns)
          .bind_optional_blob(7, other.stamp.filesystem_id);
      TRY(fp.run());
      out.full_digest_rows += static_cast<uint64_t>(storage::changed_rows(db));
    }
    {
      Statement& job = *TRY(statements.get(kScanJobSql));
      job.bind(1, scan_job_key(file_id, revision)).bind(2, file_id).bind(3, revision);
      TRY(job.run());
    }
    ++out.processed;
    const auto elapsed = clock.monotonic() - began;
    if (elapsed >= kUpsertSoftLimit) break;
  }
  return out;
}

}  // namespace corvale::scan
