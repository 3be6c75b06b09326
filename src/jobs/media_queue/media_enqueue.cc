#include "jobs/media_queue/media_enqueue.h"

#include <algorithm>
#include <string>
#include <utility>

#include "jobs/lease/queue_predicates.h"
#include "jobs/stage/stage_names.h"
#include "resources_budget/budget.h"
#include "storage/statement.h"
#include "storage/write_again.h"

namespace corvale::jobs {

namespace {

constexpr size_t kDigestLength = 64;

// While a library-wide request is in force, at most 500 never-requested
// audio or video media join it. Withdrawn requests (wanted 0 with a time)
// stay out.
const std::string& bulk_extension_sql() {
  static const std::string sql =
      "UPDATE media_item SET subtitle_wanted=1,subtitle_wanted_ms=(SELECT CAST(value_json AS "
      "INTEGER) FROM app_setting WHERE key='subtitles.bulk_ms')\nWHERE " +
      std::string(bulk_active_clause) +
      "\nAND id IN (SELECT m.id FROM media_item m WHERE m.kind IN ('audio','video') AND "
      "m.subtitle_wanted=0 AND m.subtitle_wanted_ms IS NULL LIMIT 500)";
  return sql;
}

const std::string& cancel_unwanted_sql() {
  static const std::string sql =
      "UPDATE job SET state='cancelled',error_code='not_wanted' WHERE id IN (SELECT j.id FROM job "
      "j WHERE j.stage='audio' AND j.state='queued' AND NOT " +
      std::string(media_wanted_clause) + " LIMIT 256)";
  return sql;
}

const std::string& requeue_wanted_sql() {
  static const std::string sql =
      "UPDATE job SET state='queued',error_code=NULL WHERE id IN (SELECT j.id FROM job j WHERE "
      "j.stage='audio' AND j.state='cancelled' AND j.error_code='not_wanted' AND " +
      std::string(media_wanted_clause) + " LIMIT 256)";
  return sql;
}

// An OCR job is claimed only while its image is a cover whose work has no
// confirmed code with a real title (claim.h), and both can change after the
// job was queued: a better cover found later in the same scan demotes the
// first one to a bonus image, and a read cover confirms the code and gives
// the work its title. Such a job would stay queued for ever; it is cancelled
// with kOcrNotNeeded instead, and queued again when its image becomes an
// unread cover once more (its file still at the job's revision).
std::string ocr_eligible_clause() {
  return "(m.kind='image' AND m.role='cover' AND NOT " + std::string(confirmed_code_clause) + ")";
}

const std::string& cancel_unneeded_ocr_sql() {
  static const std::string sql =
      "UPDATE job SET state='cancelled',error_code='" + std::string(kOcrNotNeeded) +
      "' WHERE id IN (SELECT j.id FROM job j JOIN file_entry f ON f.id=j.file_id JOIN "
      "media_item m ON m.id=f.media_id WHERE j.stage='ocr' AND j.state='queued' AND NOT " +
      ocr_eligible_clause() + " LIMIT 256)";
  return sql;
}

const std::string& requeue_needed_ocr_sql() {
  static const std::string sql =
      "UPDATE job SET state='queued',error_code=NULL WHERE id IN (SELECT j.id FROM job j JOIN "
      "file_entry f ON f.id=j.file_id AND f.revision=j.input_revision JOIN media_item m ON "
      "m.id=f.media_id WHERE j.stage='ocr' AND j.state='cancelled' AND j.error_code='" +
      std::string(kOcrNotNeeded) + "' AND " + ocr_eligible_clause() + " LIMIT 256)";
  return sql;
}

// The insert of new keys. ?1 stage, ?2 digest, ?3 kind, ?4 focus media id;
// `wanted` is the audio stage's request test (covers need no request). The
// media are read first and their files after them (CROSS JOIN): the audio
// form then reads only the requested media through media_subtitle_request,
// and neither tests every file row for a job. Read file first, as SQLite
// would plan it, the audio form took about 135 ms on a catalogue of 100,000
// files without one request, past its write budget at every pass.
std::string insert_sql(std::string_view join, std::string_view wanted, const std::string& order) {
  return "INSERT INTO job(idempotency_key,file_id,input_revision,stage,payload_json)\n"
         "SELECT ?1||':'||f.id||':'||f.revision||':'||?2,f.id,f.revision,?1,"
         "json_object('config_digest',?2)\n"
         "FROM media_item m CROSS JOIN file_entry f ON f.media_id=m.id " +
         std::string(join) +
         " WHERE (m.kind=?3 OR (?3='audio' AND m.kind='video')) AND f.state='present'\n"
         "AND " + std::string(wanted) + " AND (?3<>'image' OR (m.role='cover' AND NOT " +
         std::string(confirmed_code_clause) +
         "))\n"
         "AND NOT EXISTS(SELECT 1 FROM job j WHERE "
         "j.idempotency_key=?1||':'||f.id||':'||f.revision||':'||?2)\n"
         "ORDER BY " +
         order + ",f.id LIMIT 256 ON CONFLICT(idempotency_key) DO NOTHING";
}

const std::string& insert_sql_for(bool audio) {
  static const std::string audio_sql = insert_sql("LEFT JOIN media_item fm ON fm.id=?4",
                                                   "m.subtitle_wanted>0", subtitle_queue_order("?4"));
  static const std::string ocr_sql =
      insert_sql("", "1", "m.id=?4 DESC," + std::string(focus_clause) + " DESC,m.subtitle_wanted DESC");
  return audio ? audio_sql : ocr_sql;
}

Result<uint64_t, storage::StorageError> run_counted(sqlite3* db, const std::string& sql) {
  auto st = TRY(storage::Statement::cached(db, sql));
  TRY(st->run());
  return static_cast<uint64_t>(storage::changed_rows(db));
}

struct EnqueueInput {
  std::string stage;
  std::string digest;
  std::string kind;
  int64_t focus_media_id = 0;
  bool audio = false;
};

Result<MediaEnqueueCounts, storage::StorageError> run_enqueue(sqlite3* db, const EnqueueInput& in) {
  MediaEnqueueCounts counts;
  if (in.audio) {
    counts.bulk_marked = TRY(run_counted(db, bulk_extension_sql()));
    counts.synced = TRY(sync_audio_wanted(db));
  } else {
    counts.synced = TRY(sync_ocr_needed(db));
  }
  auto st = TRY(storage::Statement::cached(db, insert_sql_for(in.audio)));
  st->bind(1, in.stage)
      .bind(2, in.digest)
      .bind(3, in.kind)
      .bind(4, in.focus_media_id);
  TRY(st->run());
  counts.inserted = static_cast<uint64_t>(storage::changed_rows(db));
  return counts;
}

}  // namespace

std::string_view media_enqueue_insert_sql(bool audio) { return insert_sql_for(audio); }

Result<uint64_t, storage::StorageError> sync_audio_wanted(sqlite3* db) {
  const uint64_t cancelled = TRY(run_counted(db, cancel_unwanted_sql()));
  const uint64_t requeued = TRY(run_counted(db, requeue_wanted_sql()));
  return std::max(cancelled, requeued);
}

Result<uint64_t, storage::StorageError> sync_ocr_needed(sqlite3* db) {
  const uint64_t cancelled = TRY(run_counted(db, cancel_unneeded_ocr_sql()));
  const uint64_t requeued = TRY(run_counted(db, requeue_needed_ocr_sql()));
  return std::max(cancelled, requeued);
}

Result<MediaEnqueueCounts, JobLeaseError> enqueue_media_jobs_with(const storage::Storage& storage,
                                                                  std::string_view stage,
                                                                  std::string_view config_digest,
                                                                  int64_t focus_media_id,
                                                                  const MediaWakes& wakes) {
  EnqueueInput in;
  if (stage == kAudioStage) {
    in.kind = "audio";
    in.audio = true;
  } else if (stage == kOcrStage) {
    in.kind = "image";
  } else {
    return Err{invalid_value("invalid media stage")};
  }
  if (config_digest.size() != kDigestLength) return Err{invalid_value("invalid config digest")};
  in.stage = std::string(stage);
  in.digest = std::string(config_digest);
  in.focus_media_id = std::max<int64_t>(focus_media_id, 0);
  const bool audio = in.audio;

  auto counts = storage::write_again(
      storage, [in = std::move(in)](sqlite3* db) { return run_enqueue(db, in); },
      storage::kDefaultWriteBudget);
  if (!counts.ok()) return Err{job_lease_error(std::move(counts).error())};
  if (audio && counts->bulk_marked + counts->synced + counts->inserted != 0) {
    wake_media_then_translation(wakes);
  }
  return *counts;
}

Result<MediaEnqueueCounts, JobLeaseError> enqueue_media_jobs(const storage::Storage& storage,
                                                             std::string_view stage,
                                                             std::string_view config_digest) {
  return enqueue_media_jobs_with(storage, stage, config_digest, resources_budget::budget_focus(),
                                 process_media_wakes());
}

}  // namespace corvale::jobs
