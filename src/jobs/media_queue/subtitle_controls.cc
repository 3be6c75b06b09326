#include "jobs/media_queue/subtitle_controls.h"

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

constexpr const char* kPauseSql =
    "INSERT INTO app_setting(key,value_json,updated_ms) VALUES(?1,'true',?2) ON CONFLICT(key) DO "
    "UPDATE SET value_json=excluded.value_json,updated_ms=excluded.updated_ms WHERE "
    "app_setting.value_json<>'true'";

constexpr const char* kResumeSql = "DELETE FROM app_setting WHERE key=?1";

constexpr const char* kSpeedSql = "SELECT value_json FROM app_setting WHERE key=?1";

Result<bool, storage::StorageError> write_paused(sqlite3* db, bool paused, int64_t now_ms) {
  auto st = TRY(storage::Statement::cached(db, paused ? kPauseSql : kResumeSql));
  st->bind(1, kPausedKey);
  if (paused) st->bind(2, now_ms);
  TRY(st->run());
  return storage::changed_rows(db) > 0;
}

Result<std::optional<std::string>, storage::StorageError> read_speed(
    const storage::Storage& storage) {
  return storage::read_leased(
      storage, "corvale::jobs::media::load_pace",
      [](sqlite3* db) -> Result<std::optional<std::string>, storage::StorageError> {
        auto st = TRY(storage::Statement::prepare(db, kSpeedSql));
        st.bind(1, "subtitles.speed");
        if (!TRY(st.step())) return std::optional<std::string>{};
        return st.optional_text(0);
      });
}

}  // namespace

Result<void, JobLeaseError> sync_audio_jobs(const storage::Storage& storage,
                                            const MediaWakes& wakes,
                                            const std::function<void(uint64_t)>& on_pass) {
  for (;;) {
    auto pass = storage::write_again(
        storage, [](sqlite3* db) { return sync_audio_wanted(db); }, storage::kDefaultWriteBudget);
    if (!pass.ok()) return Err{job_lease_error(std::move(pass).error())};
    if (on_pass) on_pass(*pass);
    if (*pass != kSyncBatch) break;
  }
  wake_media_then_translation(wakes);
  return {};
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
  if (!text.ok() || !*text) return kNormal;
  auto mode = json::from_json<records::PaceMode>(**text);
  if (!mode.ok()) return kNormal;
  return static_cast<uint8_t>(*mode);
}

void load_pace(const storage::Storage& storage) {
  resources_budget::set_budget_level(stored_pace_level(storage));
}

}  // namespace corvale::jobs
