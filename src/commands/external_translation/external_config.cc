/*
 * Loads and stores the provider, model and switch as one JSON setting. Loading separates a storage
 * failure, which becomes a command error, from an absent or unreadable record, which becomes the
 * defaults; storing encodes first and touches the storage only when that worked.
 */
#include "commands/external_translation/external_config.h"

#include <optional>
#include <utility>

#include "catalog_ext/settings.h"
#include "commands/command_errors.h"

namespace corvale::commands::external_translation {

ExternalConfig parse_external_config(std::string_view stored) {
  auto parsed = json::from_json<ExternalConfig>(stored);
  // One bad key discards the good ones too, and the whole default record is returned.
  if (!parsed) return ExternalConfig{};
  return std::move(parsed).value();
}

asio::awaitable<Result<ExternalConfig, CommandError>> load_external_config(
    storage::Storage storage) {
  auto read_call = catalog_ext::settings::get_setting_text(
      std::move(storage), std::string(kConfigKey),
      "corvale::commands::external_translation::read_config");
  auto stored = co_await std::move(read_call);
  if (!stored) co_return Err{storage_error_code(std::move(stored).error())};
  // No row yet is a normal state, not an error: the caller gets enabled false, provider "ollama"
  // and an empty model.
  if (!stored->has_value()) co_return ExternalConfig{};
  co_return parse_external_config(**stored);
}

asio::awaitable<Result<void, CommandError>> store_external_config(
    storage::Storage storage, std::shared_ptr<const Clock> clock, ExternalConfig config) {
  auto value = json::to_value(config);
  if (!value) co_return Err{CommandError{ErrorCode{"EXTERNAL_STORAGE"}, {}}};
  auto store_call = catalog_ext::settings::store_setting(
      std::move(storage), std::move(clock), std::string(kConfigKey), std::move(value).value());
  auto stored = co_await std::move(store_call);
  if (!stored) co_return Err{storage_error_code(std::move(stored).error())};
  co_return Result<void, CommandError>{};
}

}  // namespace corvale::commands::external_translation
