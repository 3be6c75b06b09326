#include "commands/translation/service_settings.h"

#include <utility>

#include "catalog_ext/settings.h"
#include "commands/command_errors.h"
#include "json/value.h"
#include "resources_budget/asr_epoch.h"
#include "translation/pack/asr_enabled.h"
#include "translation/stage/config_digest.h"
#include "translation/stage/queue_steps.h"

namespace corvale::commands::translation {

namespace pack = corvale::translation;
namespace stage = corvale::translation::stage;
namespace settings = corvale::catalog_ext::settings;

namespace {

CommandError storage_failure(storage::StorageError error) {
  return storage_command_error(std::move(error), std::nullopt);
}

json::Value text_array(const std::vector<std::string>& texts) {
  json::Value::Array items;
  for (const std::string& t : texts) items.emplace_back(t);
  return json::Value(std::move(items));
}

// Stores one setting; its storage error as the command's.
asio::awaitable<Result<void, CommandError>> store(storage::Storage storage,
                                                  std::shared_ptr<const Clock> clock,
                                                  std::string_view key, json::Value value) {
  auto write = settings::store_setting(std::move(storage), std::move(clock), std::string(key),
                                       std::move(value));
  auto stored = co_await std::move(write);
  if (!stored) co_return Err{storage_failure(std::move(stored).error())};
  co_return Result<void, CommandError>{};
}

}  // namespace

asio::awaitable<Result<void, CommandError>> set_translation(
    ServiceObjects objects, storage::Storage storage, std::shared_ptr<const Clock> clock,
    std::optional<bool> enabled, std::optional<std::vector<std::string>> targets) {
  if (targets) {
    *targets = pack::normalize_translation_targets(std::move(*targets));
    if (targets->empty()) co_return Err{CommandError{codes::INVALID_TARGET, {}}};
  }
  if (enabled) {
    auto write = store(storage, clock, kTranslationEnabledKey, json::Value(*enabled));
    CO_TRY(co_await std::move(write));
  }
  if (targets) {
    auto write = store(storage, clock, kTranslationTargetsKey, text_array(*targets));
    CO_TRY(co_await std::move(write));
  }

  auto read = read_service_settings(storage, kSetTranslationRead);
  auto read_back = co_await std::move(read);
  if (!read_back) co_return Err{storage_failure(std::move(read_back).error())};
  const pack::TranslationSettings now = std::move(read_back).value();

  const std::string revision = service_model_revision(*objects.service);
  const bool active = translation_active(now.enabled, *objects.service);
  auto rule_write = stage::store_translation_ready_rule(
      storage, stage::translation_config_json(active, revision, now.targets), clock);
  auto rule = co_await std::move(rule_write);
  if (!rule) co_return Err{storage_failure(std::move(rule).error())};

  if (now.enabled) {
    auto cancel = stage::cancel_stale_translation_jobs(storage, revision, now.targets);
    auto cancelled = co_await std::move(cancel);
    if (!cancelled) co_return Err{storage_failure(std::move(cancelled).error())};
    auto retry = stage::retry_failed_translation_jobs(storage, revision, now.targets);
    auto retried = co_await std::move(retry);
    if (!retried) co_return Err{storage_failure(std::move(retried).error())};
  } else {
    auto cancel = stage::cancel_stale_translation_jobs(storage, std::nullopt, {});
    auto cancelled = co_await std::move(cancel);
    if (!cancelled) co_return Err{storage_failure(std::move(cancelled).error())};
  }

  wake_translation_stage();
  co_return Result<void, CommandError>{};
}

asio::awaitable<Result<void, CommandError>> set_high_quality_asr(storage::Storage storage,
                                                                 std::shared_ptr<const Clock> clock,
                                                                 bool enabled) {
  auto write =
      store(std::move(storage), std::move(clock), pack::kAsrHighQualityKey, json::Value(enabled));
  CO_TRY(co_await std::move(write));
  resources_budget::asr_setup_epoch().advance();
  co_return Result<void, CommandError>{};
}

}  // namespace corvale::commands::translation
