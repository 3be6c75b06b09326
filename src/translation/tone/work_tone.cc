#include "translation/tone/work_tone.h"

#include <iostream>
#include <utility>

#include "json/value.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "text/unicode.h"
#include "translation/tone/sentence_endings.h"

namespace corvale::translation {

namespace {

constexpr std::string_view kSampleSql =
    "SELECT s.text,(SELECT t.text FROM transcript_translation t WHERE t.span_id=s.id AND "
    "t.target_lang='ko' AND t.model_revision NOT IN ('own','own-off') ORDER BY t.created_ms DESC "
    "LIMIT 1)\n"
    "FROM media_item m JOIN file_entry f ON f.media_id=m.id AND f.is_primary=1 AND "
    "f.state='present'\n"
    "JOIN analysis_run r ON r.file_id=f.id AND r.file_revision=f.revision AND r.active=1\n"
    "JOIN analysis_span s ON s.run_id=r.id AND s.kind='speech'\n"
    "WHERE m.work_id=?1\n"
    "ORDER BY m.disc_number,m.track_number,m.id,s.start_ms,s.id LIMIT ?2";

constexpr std::string_view kStoreSql =
    "INSERT INTO app_setting(key,value_json,updated_ms) VALUES(?1,?2,?3) ON CONFLICT(key) DO "
    "NOTHING";

constexpr auto kStoreBudget = std::chrono::milliseconds(50);

std::string stored_value(SpeechLevel level, std::string_view by) {
  json::Value v = json::Value::object();
  v.set("by", by);
  v.set("tone", speech_level_name(level));
  return json::to_json(v);
}

// The write closure: insert unless present, then read back on the same
// connection inside the transaction.
auto store_closure(int64_t work_id, std::string value, int64_t now_ms) {
  return [work_id, value = std::move(value),
          now_ms](sqlite3* db) -> Result<std::optional<SpeechLevel>, storage::StorageError> {
    auto st = TRY(storage::Statement::prepare(db, kStoreSql));
    st.bind(1, tone_setting_key(work_id)).bind(2, value).bind(3, now_ms);
    TRY(st.run());
    return read_tone_setting(db, work_id);
  };
}

int64_t now_of(const storage::Storage& storage) {
  const auto& clock = storage.engine().clock;
  return clock ? stamp_ms(*clock) : stamp_ms(*system_clock());
}

}  // namespace

Result<SpeechSample, storage::StorageError> sample_work_translations(sqlite3* db, int64_t work_id) {
  auto st = TRY(storage::Statement::prepare(db, kSampleSql));
  st.bind(1, work_id).bind(2, kSpeechSampleLines);
  SpeechSample sample;
  while (TRY(st.step())) {
    const std::string line = TRY(st.text(0));
    const std::optional<std::string> korean = TRY(st.optional_text(1));
    if (const auto level = line_speech_level(line)) {
      ++(*level == SpeechLevel::Banmal ? sample.plain : sample.polite);
      continue;
    }
    if (!korean) {
      if (!text::trim_white_space(std::string_view(line)).empty()) sample.pending = true;
      continue;
    }
    const SentenceEndings e = count_sentence_endings(*korean);
    if (e.polite > e.plain) ++sample.polite;
    if (e.plain > e.polite) ++sample.plain;
  }
  return sample;
}

std::string tone_setting_key(int64_t work_id) { return "tone." + std::to_string(work_id); }

std::optional<SpeechLevel> read_tone_setting(sqlite3* db, int64_t work_id) {
  auto st = storage::Statement::prepare(db, "SELECT value_json FROM app_setting WHERE key=?1");
  if (!st.ok()) return std::nullopt;
  st->bind(1, tone_setting_key(work_id));
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  auto text = st->text(0);
  if (!text.ok()) return std::nullopt;
  auto value = json::parse(*text);
  if (!value.ok()) return std::nullopt;
  const json::Value* tone = &*value;
  if (tone->is_object()) tone = tone->find("tone");
  if (tone == nullptr || !tone->as_string()) return std::nullopt;
  return speech_level_from_name(*tone->as_string());
}

asio::awaitable<std::optional<SpeechLevel>> resolve_work_speech_level(storage::Storage storage,
                                                                      int64_t work_id,
                                                                      SpeechLevel level,
                                                                      std::string by,
                                                                      ToneStoreReport report) {
  const int64_t now_ms = now_of(storage);
  auto write = storage::catalogue_write_again(
      storage, store_closure(work_id, stored_value(level, by), now_ms), kStoreBudget);
  auto stored = co_await std::move(write);
  if (stored.ok()) co_return *stored;
  std::cerr << "translation: storing the speech level of work " << work_id
            << " failed: " << storage::to_string(stored.error()) << "\n";
  if (report) report(kToneNotStored);
  co_return level;
}

}  // namespace corvale::translation
