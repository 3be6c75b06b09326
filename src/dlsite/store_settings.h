// The store settings: whether the user consented to store requests, whether
// store genre names become genre evidence, and whether library lists leave
// out works the store marks adult. They live only as rows of app_setting
// (JSON `true` or `false`); every read goes to the catalogue, and a missing
// or unreadable value reads false.
//
//   auto read = service->settings();                  // DlsiteSettings
//   auto patch = read_settings_patch(args_value);     // from the page
//   auto saved = service->save_settings(*patch);
//
// Saving runs one step after the other, each its own write transaction:
//   1. the given keys, in the order consented, genres, allAgesOnly (an empty
//      patch still commits an empty transaction; every save restamps
//      updated_ms, also for an unchanged value);
//   2. genres given false: removal passes of at most 200 store genre rows,
//      each in its own 500 ms transaction, until a pass finds none; that
//      pass clears every stored genre list;
//   3. consented given false: the fetch queue is cancelled;
//   4. genres or allAgesOnly given: LibraryChanged is sent.
// The first failing step ends the save with its error; the steps before it
// stay done, none after it runs. A save that failed halfway through the
// removal is completed by saving genres false again.
#pragma once  // Map: docs/architecture.md#dlsite

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::dlsite {

inline constexpr std::string_view kConsentedSetting = "dlsite.consented";
inline constexpr std::string_view kAllAgesOnlySetting = "library.all_ages_only";

// Store genre rows removed by one pass at most, and its write budget.
inline constexpr size_t kGenreRemovalPass = 200;
inline constexpr std::chrono::milliseconds kGenreRemovalBudget{500};

struct DlsiteSettings {
  bool consented = false;
  bool genres = false;
  bool all_ages_only = false;
  bool operator==(const DlsiteSettings&) const = default;
};

// Each field empty when the page left it out or gave null.
struct SettingsPatch {
  std::optional<bool> consented;
  std::optional<bool> genres;
  std::optional<bool> all_ages_only;
};

// {"consented":…,"genres":…,"allAgesOnly":…}, always the three keys.
std::string write_dlsite_settings(const DlsiteSettings& settings);

// The patch of a JSON object: `consented`, `genres` and `allAgesOnly` each
// absent, null or a boolean; other keys are ignored. Anything else (not an
// object, a value of another type) is refused with a text naming the key.
// Repeated keys never reach here: the JSON reader refuses them.
Result<SettingsPatch, std::string> read_settings_patch(const json::Value& value);

// The three settings read on `db`; never fails.
DlsiteSettings read_dlsite_settings(sqlite3* db);

// Writes each given key of the patch with `now_ms` as its updated_ms.
Result<void, storage::StorageError> store_dlsite_settings(sqlite3* db, const SettingsPatch& patch,
                                                          int64_t now_ms);

// One removal pass: deletes at most 200 store genre rows that are not
// rejected (by work), takes back what each applied, raises the media
// revision of every touched work once. A pass that finds none clears the
// stored genre lists. The number of rows removed; when it is not 0 the
// caller raises the tag generation once the pass has committed.
Result<size_t, storage::StorageError> remove_store_genre_evidence(sqlite3* db, int64_t now_ms);

// Sets every stored genre list that is not empty to '[]'.
Result<void, storage::StorageError> reset_store_genres(sqlite3* db);

}  // namespace corvale::dlsite
