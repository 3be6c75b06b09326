/*
 * Brings audio jobs into line with the wanted media, and stores or reads the subtitle settings
 * kept in app_setting. A sync starts with passes over the whole table and moves to ranges of job
 * ids once a pass exceeds its time budget; the AudioQueueWindows carries that choice and the
 * cursor from one call to the next. Wakes are sent only after the writes have succeeded. The
 * overloads with fewer arguments fill in the process-wide windows, signals or clock and forward to
 * the fullest one.
 */
#include "jobs/media_queue/subtitle_controls.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "jobs/lease/job_time.h"
#include "jobs/media_queue/media_enqueue.h"
#include "json/json.h"
#include "records/pace_records.h"
#include "resources_budget/budget.h"
#include "storage/statement.h"
#include "storage/write_again.h"

namespace corvale::jobs {

namespace {

constexpr const char* kPausedKey = "subtitles.paused";

// The WHERE on the upsert makes a repeated pause touch no row, so it reports no change and keeps
// the first updated_ms.
constexpr const char* kPauseSql =
    "INSERT INTO app_setting(key,value_json,updated_ms) VALUES(?1,'true',?2) ON CONFLICT(key) DO "
    "UPDATE SET value_json=excluded.value_json,updated_ms=excluded.updated_ms WHERE "
    "app_setting.value_json<>'true'";

constexpr const char* kResumeSql = "DELETE FROM app_setting WHERE key=?1";

constexpr const char* kSpeedSql = "SELECT value_json FROM app_setting WHERE key=?1";

Result<bool, storage::StorageError> write_paused(sqlite3* db, bool paused, int64_t now_ms) {
  auto st = TRY(storage::Statement::cached(db, paused ? kPauseSql : kResumeSql));
  st->bind(1, kPausedKey);
  // The resume statement has only ?1, so the time is bound for pausing alone.
  if (paused) st->bind(2, now_ms);
  TRY(st->run());
  // The count belongs to the statement just run on this connection, so no other write may come
  // between. Deleting an absent row counts 0, which makes resuming when not paused report no
  // change.
  return storage::changed_rows(db) > 0;
}

Result<std::optional<std::string>, storage::StorageError> read_speed(
    const storage::Storage& storage) {
  return storage::read_leased(
      storage, "corvale::jobs::media::load_pace",
      [](sqlite3* db) -> Result<std::optional<std::string>, storage::StorageError> {
        auto st = TRY(storage::Statement::prepare(db, kSpeedSql));
        st.bind(1, "subtitles.speed");
        // A missing row gives an empty optional, as a NULL value does; the caller treats both
        // alike. Text that is present is still raw JSON.
        if (!TRY(st.step())) return std::optional<std::string>{};
        return st.optional_text(0);
      });
}

struct SyncWindow {
  uint64_t changed = 0;
  int64_t max_job = 0;
};

// Syncs the inclusive id range lo to lo + window - 1, so lo 101 with window 100 covers 101 to 200.
// The largest id is read after the sync, and coalesce makes it 0 for an empty table.
Result<SyncWindow, storage::StorageError> sync_window(sqlite3* db, int64_t lo, int64_t window) {
  SyncWindow pass;
  pass.changed = TRY(sync_audio_wanted_between(db, lo, lo + window - 1));
  auto st = TRY(storage::Statement::cached(db, "SELECT coalesce(max(id),0) FROM job"));
  if (TRY(st->step())) pass.max_job = st->column_int64(0);
  return pass;
}

// Windowed passes from the job cursor on until every job id up to the
// largest has been looked at since the last pass that changed a row.
Result<void, storage::StorageError> sync_windowed(const storage::Storage& storage,
                                                  AudioQueueWindows& windows,
                                                  const std::function<void(uint64_t)>& on_pass) {
  int64_t quiet = 0;  // ids looked at since the last change
  for (;;) {
    const int64_t lo = windows.job_cursor;
    auto pass = TRY(write_windowed(storage, windows, [lo](sqlite3* db, int64_t window) {
      return sync_window(db, lo, window);
    }));
    if (on_pass) on_pass(pass.changed);
    // The last window may reach past the largest id, and only ids that exist in the range up to it
    // count. With a window of 100, a largest id of 250 and no changes, passes from 1, 101 and 201
    // add 100, 100 and 50, and quiet reaches 250. A cursor already beyond the largest id gives a
    // negative number, which is clamped to 0 below.
    const int64_t looked_at = std::min(windows.window, pass.max_job - lo + 1);
    // A pass that changed rows resets quiet to 0 without crediting its own ids, so its range has
    // to be looked at again before the loop can end.
    quiet = pass.changed == 0 ? quiet + std::max<int64_t>(looked_at, 0) : 0;
    windows.job_cursor =
        next_cursor(lo, windows.window, pass.max_job, pass.changed < kSyncBatch);
    // With an empty job table the largest id is 0, so a single pass without error is enough to
    // return.
    if (quiet >= pass.max_job) return {};
  }
}

// Passes of the first form until one is not full; the first pass past its
// budget switches `windows` to the windowed form, which carries on.
Result<void, storage::StorageError> sync_passes(const storage::Storage& storage,
                                                AudioQueueWindows& windows,
                                                const std::function<void(uint64_t)>& on_pass) {
  while (!windows.windowed) {
    auto pass = storage::write_transaction(
                    storage,
                    [&windows](sqlite3* db) {
                      if (windows.on_try) windows.on_try();
                      return sync_audio_wanted(db);
                    },
                    storage::kDefaultWriteBudget)
                    .wait();
    if (!pass.ok()) {
      // Only a missed deadline leads to the windowed form; other errors end the sync. The flag is
      // not cleared here, so a later call with the same windows skips this loop.
      if (!pass.error().is<storage::DeadlineExceeded>()) return Err{std::move(pass).error()};
      windows.windowed = true;
      break;
    }
    if (on_pass) on_pass(*pass);
    // A pass that returns exactly kSyncBatch was full and may have left rows behind, so another
    // one follows.
    if (*pass != kSyncBatch) return {};
  }
  return sync_windowed(storage, windows, on_pass);
}

SharedAudioWindows& process_sync_windows() {
  static SharedAudioWindows* shared = new SharedAudioWindows();  // never destroyed
  return *shared;
}

}  // namespace

// Takes no lock: a caller that shares `windows` between threads must serialize the calls itself,
// as the next overload does.
Result<void, JobLeaseError> sync_audio_jobs(const storage::Storage& storage,
                                            const MediaWakes& wakes, AudioQueueWindows& windows,
                                            const std::function<void(uint64_t)>& on_pass) {
  auto synced = sync_passes(storage, windows, on_pass);
  if (!synced.ok()) return Err{job_lease_error(std::move(synced).error())};
  wake_media_then_translation(wakes);
  return {};
}

Result<void, JobLeaseError> sync_audio_jobs(const storage::Storage& storage,
                                            const MediaWakes& wakes,
                                            const std::function<void(uint64_t)>& on_pass) {
  SharedAudioWindows& shared = process_sync_windows();
  // Held through all passes and the wakes, so concurrent syncs run one after another. `on_pass`
  // and the wakes must not call back into this overload, because std::mutex is not recursive.
  std::lock_guard<std::mutex> lock(shared.mutex);
  return sync_audio_jobs(storage, wakes, shared.windows, on_pass);
}

Result<void, JobLeaseError> sync_audio_jobs(const storage::Storage& storage) {
  return sync_audio_jobs(storage, process_media_wakes());
}

Result<bool, JobLeaseError> store_subtitles_paused(const storage::Storage& storage, bool paused,
                                                   int64_t now_ms, const MediaWakes& wakes) {
  auto changed = storage::write_again(
      storage, [paused, now_ms](sqlite3* db) { return write_paused(db, paused, now_ms); },
      storage::kDefaultWriteBudget);
  if (!changed.ok()) return Err{job_lease_error(std::move(changed).error())};
  if (*changed) wake_media_then_translation(wakes);
  return *changed;
}

Result<bool, JobLeaseError> store_subtitles_paused(const storage::Storage& storage, bool paused) {
  return store_subtitles_paused(storage, paused, unix_time_ms(), process_media_wakes());
}

uint8_t stored_pace_level(const storage::Storage& storage) {
  constexpr uint8_t kNormal = static_cast<uint8_t>(records::PaceMode::Normal);
  auto text = read_speed(storage);
  // Outer test for a failed read, inner one for no stored text; `**text` below unwraps the Result
  // and then the optional.
  if (!text.ok() || !*text) return kNormal;
  auto mode = json::from_json<records::PaceMode>(**text);
  if (!mode.ok()) return kNormal;
  return static_cast<uint8_t>(*mode);
}

void load_pace(const storage::Storage& storage) {
  resources_budget::set_budget_level(stored_pace_level(storage));
}

}  // namespace corvale::jobs
