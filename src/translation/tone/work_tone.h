// The speech level of a work in the catalogue: a sample of its lines with
// their Korean translations, and the level stored once per work in
// app_setting under "tone.<work id>" as {"by":<evidence>,"tone":<level>}.
// The first stored level wins: later stores keep it and return it.
//
//   SpeechSample s = TRY(sample_work_translations(db, work));
//   std::optional<SpeechLevel> stored = read_tone_setting(db, work);
//   auto store = resolve_work_speech_level(storage, work, SpeechLevel::Banmal, "lines", report);
//   std::optional<SpeechLevel> level = co_await std::move(store);
#pragma once

#include <sqlite3.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "translation/mod/speech_level.h"
#include "translation/tone/speech_verdicts.h"

namespace corvale::translation {

// Lines read by a sample.
inline constexpr int64_t kSpeechSampleLines = 80;

// The first 80 speech lines of the work's present primary files (the active
// run of each file's current revision; tracks in disc, track, media order),
// each judged by its Japanese text, else by the sentence endings of its
// newest Korean translation that is not the user's own ('own', 'own-off').
Result<SpeechSample, storage::StorageError> sample_work_translations(sqlite3* db, int64_t work_id);

// "tone." + the decimal work id.
std::string tone_setting_key(int64_t work_id);

// The stored level: a JSON string, or the `tone` member of an object, that
// is exactly "banmal" or "jondaetmal". Anything else, a missing row or a
// failed read gives none.
std::optional<SpeechLevel> read_tone_setting(sqlite3* db, int64_t work_id);


// The code a speech-level store that failed after every try is reported
// with (the translation status shows it).
inline constexpr std::string_view kToneNotStored = "translation_tone_not_stored";

// Receives the code of a store that failed after every try.
using ToneStoreReport = std::function<void(std::string_view code)>;

// Stores `level` with its evidence `by` unless the work has a level already,
// in one 50 ms write transaction that reads the stored level back (made
// again, up to three tries, while it runs past that budget), awaited off the
// runtime's threads. The level stored after the call (none when the stored
// value is unreadable); a failure is written to standard error
// ("translation: storing the speech level of work <id> failed: <error>"),
// handed to `report` as kToneNotStored (when given) and the asked level
// returned.
asio::awaitable<std::optional<SpeechLevel>> resolve_work_speech_level(storage::Storage storage,
                                                                      int64_t work_id,
                                                                      SpeechLevel level,
                                                                      std::string by,
                                                                      ToneStoreReport report = {});

}  // namespace corvale::translation
