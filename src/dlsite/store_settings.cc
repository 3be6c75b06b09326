#include "dlsite/store_settings.h"

#include <set>
#include <utility>
#include <vector>

#include "catalog_ext/settings.h"
#include "dlsite/service.h"
#include "dlsite/store_outcomes.h"
#include "organize/store/apply.h"
#include "storage/awaited.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"
#include "storage/tag_generation.h"

namespace corvale::dlsite {

using storage::Statement;
using storage::StorageError;

namespace {

const char* bool_text(bool value) { return value ? "true" : "false"; }

// Reads one patch field: absent or null leave it empty.
Result<void, std::string> read_patch_field(const json::Value& object, std::string_view key,
                                           std::optional<bool>& out) {
  const json::Value* v = object.find(key);
  if (v == nullptr || v->is_null()) return {};
  const bool* flag = v->as_bool();
  if (flag == nullptr) return Err{"`" + std::string(key) + "` must be a boolean or null"};
  out = *flag;
  return {};
}

}  // namespace

std::string write_dlsite_settings(const DlsiteSettings& settings) {
  return std::string("{\"consented\":") + bool_text(settings.consented) +
         ",\"genres\":" + bool_text(settings.genres) +
         ",\"allAgesOnly\":" + bool_text(settings.all_ages_only) + "}";
}

Result<SettingsPatch, std::string> read_settings_patch(const json::Value& value) {
  if (!value.is_object()) return Err{std::string("the settings must be an object")};
  SettingsPatch patch;
  TRY(read_patch_field(value, "consented", patch.consented));
  TRY(read_patch_field(value, "genres", patch.genres));
  TRY(read_patch_field(value, "allAgesOnly", patch.all_ages_only));
  return patch;
}

DlsiteSettings read_dlsite_settings(sqlite3* db) {
  DlsiteSettings s;
  s.consented = storage::read_bool_setting(db, kConsentedSetting, false);
  s.genres = storage::read_bool_setting(db, kGenresSetting, false);
  s.all_ages_only = storage::read_bool_setting(db, kAllAgesOnlySetting, false);
  return s;
}

Result<void, StorageError> store_dlsite_settings(sqlite3* db, const SettingsPatch& patch,
                                                 int64_t now_ms) {
  const std::pair<std::string_view, const std::optional<bool>*> keys[] = {
      {kConsentedSetting, &patch.consented},
      {kGenresSetting, &patch.genres},
      {kAllAgesOnlySetting, &patch.all_ages_only},
  };
  for (const auto& [key, field] : keys)
    if (field->has_value())
      TRY(catalog_ext::settings::upsert_setting(db, key, bool_text(**field), now_ms));
  return {};
}

Result<void, StorageError> reset_store_genres(sqlite3* db) {
  auto st = TRY(Statement::cached(db, "UPDATE dlsite_work SET genres_json='[]' WHERE genres_json<>'[]'"));
  return st->run();
}

Result<size_t, StorageError> remove_store_genre_evidence(sqlite3* db, int64_t now_ms) {
  struct Row {
    int64_t id = 0;
    int64_t work_id = 0;
    std::string value_key;
    std::string value;
  };
  std::vector<Row> rows;
  {
    auto st = TRY(Statement::cached(
        db,
        "SELECT id,work_id,value_key,value FROM work_evidence WHERE field='genre' AND "
        "source='dlsite' AND status<>'rejected' ORDER BY work_id LIMIT 200"));
    while (TRY(st->step())) {
      Row row;
      row.id = TRY(st->integer(0));
      row.work_id = TRY(st->integer(1));
      row.value_key = TRY(st->text(2));
      row.value = TRY(st->text(3));
      rows.push_back(std::move(row));
    }
  }
  if (rows.empty()) {
    TRY(reset_store_genres(db));
    return size_t{0};
  }
  std::set<int64_t> works;
  for (const Row& row : rows) {
    auto del = TRY(Statement::cached(db, "DELETE FROM work_evidence WHERE id=?1"));
    del->bind(1, row.id);
    TRY(del->run());
    TRY(organize::unapply_evidence(db, row.work_id, "genre", row.value_key, row.value));
    works.insert(row.work_id);
  }
  for (int64_t work_id : works) {
    auto up = TRY(Statement::cached(
        db, "UPDATE media_item SET revision=revision+1,updated_ms=?2 WHERE work_id=?1"));
    up->bind(1, work_id).bind(2, now_ms);
    TRY(up->run());
  }
  return rows.size();
}

asio::awaitable<Result<DlsiteSettings, StorageError>> Service::settings() {
  std::shared_ptr<Service> self = shared_from_this();
  auto read = storage::read_on_lease(
      storage_, "corvale::dlsite::Service::settings",
      [](sqlite3* db) -> Result<DlsiteSettings, StorageError> { return read_dlsite_settings(db); });
  co_return co_await std::move(read);
}

asio::awaitable<Result<void, StorageError>> Service::save_settings(SettingsPatch patch) {
  std::shared_ptr<Service> self = shared_from_this();
  const int64_t stamp = now_ms();
  auto store = storage::catalogue_write_again(
      storage_, [patch, stamp](sqlite3* db) -> Result<bool, StorageError> {
        TRY(store_dlsite_settings(db, patch, stamp));
        return true;
      });
  auto stored = co_await std::move(store);
  if (!stored) co_return Err{std::move(stored).error()};

  if (patch.genres == false) {
    for (;;) {
      const int64_t pass_ms = now_ms();
      auto pass = storage::catalogue_write(
          storage_,
          [pass_ms](sqlite3* db) -> Result<size_t, StorageError> {
            return remove_store_genre_evidence(db, pass_ms);
          },
          kGenreRemovalBudget);
      auto removed = co_await std::move(pass);
      if (!removed) co_return Err{std::move(removed).error()};
      if (*removed == 0) break;
      storage::raise_tag_generation();
    }
  }

  if (patch.consented == false) {
    auto cancelled_call = cancel();
    auto cancelled = co_await std::move(cancelled_call);
    if (!cancelled) co_return Err{std::move(cancelled).error()};
  }

  if (patch.genres.has_value() || patch.all_ages_only.has_value()) emit(LibraryChanged{});
  co_return Result<void, StorageError>{};
}

}  // namespace corvale::dlsite
