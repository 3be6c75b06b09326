#include "jobs/media_queue/media_enqueue.h"

#include <algorithm>
#include <mutex>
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

// The windowed forms, ?1..?2 the job ids: the unary + keeps the planner off
// the stage and state indexes (which hold every queued audio job) and on the
// job id range.
const std::string& cancel_unwanted_window_sql() {
  static const std::string sql =
      "UPDATE job SET state='cancelled',error_code='not_wanted' WHERE id IN (SELECT j.id FROM job "
      "j WHERE j.id BETWEEN ?1 AND ?2 AND +j.stage='audio' AND +j.state='queued' AND NOT " +
      std::string(media_wanted_clause) + " LIMIT 256)";
  return sql;
}

const std::string& requeue_wanted_window_sql() {
  static const std::string sql =
      "UPDATE job SET state='queued',error_code=NULL WHERE id IN (SELECT j.id FROM job j WHERE "
      "j.id BETWEEN ?1 AND ?2 AND +j.stage='audio' AND +j.state='cancelled' AND "
      "+j.error_code='not_wanted' AND " +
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

constexpr std::string_view kFocusJoin = "LEFT JOIN media_item fm ON fm.id=?4";

// The audio insert over the media ids ?5..?6 (the + keeps the planner on the
// id range rather than every requested media item), and over the focus media
// and the rest of its work (through the primary key and media_work).
const std::string& window_insert_sql() {
  static const std::string sql =
      insert_sql(kFocusJoin, "(+m.subtitle_wanted>0 AND m.id BETWEEN ?5 AND ?6)",
                 subtitle_queue_order("?4"));
  return sql;
}

const std::string& focus_insert_sql() {
  static const std::string sql = insert_sql(
      kFocusJoin,
      "(+m.subtitle_wanted>0 AND (m.id=?4 OR m.work_id=(SELECT fw.work_id FROM media_item fw "
      "WHERE fw.id=?4)))",
      subtitle_queue_order("?4"));
  return sql;
}

const std::string& insert_sql_for(bool audio) {
  static const std::string audio_sql = insert_sql(kFocusJoin, "m.subtitle_wanted>0",
                                                   subtitle_queue_order("?4"));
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

// Runs an insert statement; `lo`..`hi` bind ?5..?6 when the statement has them.
Result<uint64_t, storage::StorageError> run_insert(sqlite3* db, const std::string& sql,
                                                   const EnqueueInput& in, int64_t lo = 0,
                                                   int64_t hi = 0) {
  auto st = TRY(storage::Statement::cached(db, sql));
  st->bind(1, in.stage)
      .bind(2, in.digest)
      .bind(3, in.kind)
      .bind(4, in.focus_media_id);
  if (hi > 0) st->bind(5, lo).bind(6, hi);
  TRY(st->run());
  return static_cast<uint64_t>(storage::changed_rows(db));
}

Result<MediaEnqueueCounts, storage::StorageError> run_enqueue(sqlite3* db, const EnqueueInput& in,
                                                              const AudioQueueWindows& windows) {
  if (in.audio && windows.on_try) windows.on_try();
  MediaEnqueueCounts counts;
  if (in.audio) {
    counts.bulk_marked = TRY(run_counted(db, bulk_extension_sql()));
    counts.synced = TRY(sync_audio_wanted(db));
  } else {
    counts.synced = TRY(sync_ocr_needed(db));
  }
  counts.inserted = TRY(run_insert(db, insert_sql_for(in.audio), in));
  return counts;
}

Result<int64_t, storage::StorageError> max_id(sqlite3* db, const char* sql) {
  auto st = TRY(storage::Statement::cached(db, sql));
  if (!TRY(st->step())) return int64_t{0};
  return st->column_int64(0);
}

// One windowed pass of the audio stage after its bulk extension.
struct WindowPass {
  MediaEnqueueCounts counts;
  bool jobs_done = false;   // the sync filled neither batch
  bool media_done = false;  // the window's insert did not fill its batch
  int64_t max_job = 0;
  int64_t max_media = 0;
};

Result<WindowPass, storage::StorageError> run_window_pass(sqlite3* db, const EnqueueInput& in,
                                                          const AudioQueueWindows& windows,
                                                          int64_t window) {
  WindowPass pass;
  const int64_t job_lo = windows.job_cursor;
  pass.counts.synced = TRY(sync_audio_wanted_between(db, job_lo, job_lo + window - 1));
  pass.jobs_done = pass.counts.synced < kSyncBatch;
  if (in.focus_media_id > 0) pass.counts.inserted = TRY(run_insert(db, focus_insert_sql(), in));
  const int64_t media_lo = windows.media_cursor;
  const uint64_t inserted =
      TRY(run_insert(db, window_insert_sql(), in, media_lo, media_lo + window - 1));
  pass.media_done = inserted < kSyncBatch;
  pass.counts.inserted += inserted;
  pass.max_job = TRY(max_id(db, "SELECT coalesce(max(id),0) FROM job"));
  pass.max_media = TRY(max_id(db, "SELECT coalesce(max(id),0) FROM media_item"));
  return pass;
}

Result<MediaEnqueueCounts, storage::StorageError> run_windowed(const storage::Storage& storage,
                                                               const EnqueueInput& in,
                                                               AudioQueueWindows& windows) {
  MediaEnqueueCounts counts;
  // The bulk extension reads the never-requested media through their index
  // and commits on its own, so that an overrun of the windows below never
  // takes its progress back; past its own budget it waits for the next pass.
  auto bulk = storage::write_again(storage, [](sqlite3* db) {
    return run_counted(db, bulk_extension_sql());
  });
  if (bulk.ok()) {
    counts.bulk_marked = *bulk;
  } else if (!bulk.error().is<storage::DeadlineExceeded>()) {
    return Err{std::move(bulk).error()};
  }
  auto pass = TRY(write_windowed(storage, windows, [&in, &windows](sqlite3* db, int64_t window) {
    return run_window_pass(db, in, windows, window);
  }));
  windows.job_cursor =
      next_cursor(windows.job_cursor, windows.window, pass.max_job, pass.jobs_done);
  windows.media_cursor =
      next_cursor(windows.media_cursor, windows.window, pass.max_media, pass.media_done);
  counts.synced = pass.counts.synced;
  counts.inserted = pass.counts.inserted;
  return counts;
}

// The first form while it keeps within its budget, then the windowed form
// for good (audio_windows.h). The first form is tried once: past its budget
// on a busy writer, the windowed form does the same work in steps.
Result<MediaEnqueueCounts, storage::StorageError> enqueue_audio_or_ocr(
    const storage::Storage& storage, const EnqueueInput& in, AudioQueueWindows& windows) {
  if (in.audio && windows.windowed) return run_windowed(storage, in, windows);
  if (!in.audio) {
    return storage::write_again(
        storage, [&in, &windows](sqlite3* db) { return run_enqueue(db, in, windows); },
        storage::kDefaultWriteBudget);
  }
  auto whole = storage::write_transaction(
                   storage, [&in, &windows](sqlite3* db) { return run_enqueue(db, in, windows); },
                   storage::kDefaultWriteBudget)
                   .wait();
  if (whole.ok() || !whole.error().is<storage::DeadlineExceeded>()) return whole;
  windows.windowed = true;
  return run_windowed(storage, in, windows);
}

SharedAudioWindows& process_enqueue_windows() {
  static SharedAudioWindows* shared = new SharedAudioWindows();  // never destroyed
  return *shared;
}

}  // namespace

std::string_view media_enqueue_insert_sql(bool audio) { return insert_sql_for(audio); }
std::string_view media_enqueue_window_insert_sql() { return window_insert_sql(); }
std::string_view media_enqueue_focus_insert_sql() { return focus_insert_sql(); }
std::string_view audio_sync_window_sql(bool cancel) {
  return cancel ? cancel_unwanted_window_sql() : requeue_wanted_window_sql();
}

Result<uint64_t, storage::StorageError> sync_audio_wanted(sqlite3* db) {
  const uint64_t cancelled = TRY(run_counted(db, cancel_unwanted_sql()));
  const uint64_t requeued = TRY(run_counted(db, requeue_wanted_sql()));
  return std::max(cancelled, requeued);
}

Result<uint64_t, storage::StorageError> sync_audio_wanted_between(sqlite3* db, int64_t lo,
                                                                  int64_t hi) {
  uint64_t changed[2] = {0, 0};
  const std::string* sqls[2] = {&cancel_unwanted_window_sql(), &requeue_wanted_window_sql()};
  for (int i = 0; i < 2; ++i) {
    auto st = TRY(storage::Statement::cached(db, *sqls[i]));
    st->bind(1, lo).bind(2, hi);
    TRY(st->run());
    changed[i] = static_cast<uint64_t>(storage::changed_rows(db));
  }
  return std::max(changed[0], changed[1]);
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
                                                                  const MediaWakes& wakes,
                                                                  AudioQueueWindows& windows) {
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

  auto counts = enqueue_audio_or_ocr(storage, in, windows);
  if (!counts.ok()) return Err{job_lease_error(std::move(counts).error())};
  if (audio && counts->bulk_marked + counts->synced + counts->inserted != 0) {
    wake_media_then_translation(wakes);
  }
  return *counts;
}

Result<MediaEnqueueCounts, JobLeaseError> enqueue_media_jobs_with(const storage::Storage& storage,
                                                                  std::string_view stage,
                                                                  std::string_view config_digest,
                                                                  int64_t focus_media_id,
                                                                  const MediaWakes& wakes) {
  SharedAudioWindows& shared = process_enqueue_windows();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return enqueue_media_jobs_with(storage, stage, config_digest, focus_media_id, wakes,
                                 shared.windows);
}

Result<MediaEnqueueCounts, JobLeaseError> enqueue_media_jobs(const storage::Storage& storage,
                                                             std::string_view stage,
                                                             std::string_view config_digest,
                                                             AudioQueueWindows& windows) {
  return enqueue_media_jobs_with(storage, stage, config_digest, resources_budget::budget_focus(),
                                 process_media_wakes(), windows);
}

Result<MediaEnqueueCounts, JobLeaseError> enqueue_media_jobs(const storage::Storage& storage,
                                                             std::string_view stage,
                                                             std::string_view config_digest) {
  return enqueue_media_jobs_with(storage, stage, config_digest, resources_budget::budget_focus(),
                                 process_media_wakes());
}

}  // namespace corvale::jobs
