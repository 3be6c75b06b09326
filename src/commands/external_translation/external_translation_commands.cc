/*
 * Lets the interface read, change and clear the external service's description, which lives in two
 * places: the address and key in the credential store, the provider, model and switch in a
 * catalogue setting. A handler with arguments decodes them first, then gets its managed objects,
 * awaits the two stores in turn and answers with the same kind of view. Credential work is moved
 * to the blocking pool, so the coroutines wait for it without holding their own thread. No
 * transaction spans both stores, so the order of steps decides what a failure leaves behind.
 */
#include "commands/external_translation/external_translation_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/command_errors.h"
#include "commands/desktop_state.h"
#include "commands/external_translation/external_view.h"
#include "records/pace_records.h"
#include "storage/storage.h"
#include "runtime/blocking.h"
#include "text/unicode.h"

namespace corvale::commands {
namespace {

using external_translation::Endpoint;
using external_translation::ExternalConfig;

namespace external_codes {
inline constexpr ErrorCode EXTERNAL_PROVIDER{"EXTERNAL_PROVIDER"};
inline constexpr ErrorCode EXTERNAL_URL{"EXTERNAL_URL"};
inline constexpr ErrorCode EXTERNAL_ENDPOINT_REQUIRED{"EXTERNAL_ENDPOINT_REQUIRED"};
inline constexpr ErrorCode EXTERNAL_STORAGE{"EXTERNAL_STORAGE"};
}  // namespace external_codes

struct EnabledArgs {
  bool enabled = false;
};
CORVALE_JSON_RECORD(EnabledArgs, "EnabledArgs", CORVALE_FIELD(enabled));

struct EndpointArgs {
  std::string provider;
  std::string endpoint_url;
  std::string model;
  std::optional<std::string> api_key;  // absent or null: keep the stored key
};
CORVALE_JSON_RECORD(EndpointArgs, "EndpointArgs", CORVALE_FIELD(provider),
                    CORVALE_FIELD(endpoint_url).rename("endpointUrl"), CORVALE_FIELD(model),
                    CORVALE_FIELD(api_key).rename("apiKey"));

std::string trimmed(std::string_view text) { return std::string(text::trim_white_space(text)); }

// Compares the id exactly, with no trimming or case folding, so " ollama" with a leading blank
// does not match a preset named "ollama".
bool is_preset_id(std::string_view provider) {
  for (const records::TranslationPreset& preset : records::translation_presets())
    if (preset.id == provider) return true;
  return false;
}

CommandResult failure(CommandError error) { return command_error(std::move(error)); }

// Takes the endpoint with its key, but the view made from it carries only whether a key exists.
CommandResult view_answer(const ExternalConfig& config, const Endpoint& endpoint) {
  return raw_json_answer(external_translation::serialize_external_translation(
      external_translation::external_translation_view(config, endpoint)));
}

// The managed credential store, or null when set-up registered none.
std::shared_ptr<credentials::CredentialStore> credential_store(const CommandRequest& request) {
  if (!request.context.objects) return nullptr;
  return request.context.objects->find<credentials::CredentialStore>();
}

// The credential calls may wait on the desktop's secret store (an unlock
// prompt), so they run on the blocking pool.
asio::awaitable<Endpoint> read_endpoint_async(std::shared_ptr<credentials::CredentialStore> store) {
  // The lambda holds its own shared_ptr, so the store outlives the blocking call; a null pointer
  // is passed on, and read_endpoint turns it into an empty endpoint.
  auto call =
      runtime::run_blocking([store] { return external_translation::read_endpoint(store.get()); });
  co_return co_await std::move(call);
}

asio::awaitable<Result<void, external_translation::EndpointSaveFailure>> save_endpoint_async(
    std::shared_ptr<credentials::CredentialStore> store, Endpoint endpoint) {
  auto call = runtime::run_blocking([store, endpoint = std::move(endpoint)] {
    return external_translation::save_endpoint(store.get(), endpoint);
  });
  co_return co_await std::move(call);
}

asio::awaitable<bool> delete_endpoint_async(std::shared_ptr<credentials::CredentialStore> store) {
  auto call = runtime::run_blocking([store] {
    external_translation::delete_endpoint(store.get());
    return true;
  });
  co_return co_await std::move(call);
}

asio::awaitable<CommandResult> external_translation_config_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto load_call = external_translation::load_external_config(*catalogue);
  auto config = co_await std::move(load_call);
  if (!config) co_return failure(config.error());
  auto read_call = read_endpoint_async(credential_store(request));
  Endpoint endpoint = co_await std::move(read_call);
  co_return view_answer(*config, endpoint);
}

asio::awaitable<CommandResult> set_external_translation_enabled_command(CommandRequest& request) {
  CO_TRY(EnabledArgs args, decode_args<EnabledArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  auto read_call = read_endpoint_async(credential_store(request));
  Endpoint endpoint = co_await std::move(read_call);
  // Only switching on needs an address: with a stored address of blanks, enabled true is refused
  // and enabled false goes through. The test comes before the setting is loaded, so a refusal
  // changes nothing.
  if (args.enabled && text::trim_white_space(std::string_view(endpoint.url)).empty())
    co_return command_error(external_codes::EXTERNAL_ENDPOINT_REQUIRED);
  auto load_call = external_translation::load_external_config(*catalogue);
  auto config = co_await std::move(load_call);
  if (!config) co_return failure(config.error());
  // Changes one field of the loaded record, so the stored provider and model are written back as
  // they were.
  config->enabled = args.enabled;
  auto store_call = external_translation::store_external_config(*catalogue, timing->clock, *config);
  auto stored = co_await std::move(store_call);
  if (!stored) co_return failure(stored.error());
  co_return view_answer(*config, endpoint);
}

asio::awaitable<CommandResult> set_external_translation_endpoint_command(CommandRequest& request) {
  CO_TRY(EndpointArgs args, decode_args<EndpointArgs>(request));
  if (!is_preset_id(args.provider)) co_return command_error(external_codes::EXTERNAL_PROVIDER);
  std::string url = trimmed(args.endpoint_url);
  if (!url.empty() && !url.starts_with("http://") && !url.starts_with("https://"))
    co_return command_error(external_codes::EXTERNAL_URL);
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  std::shared_ptr<credentials::CredentialStore> store = credential_store(request);

  // Starts from the stored endpoint so that a call without apiKey still has the old key to write
  // back.
  auto read_call = read_endpoint_async(store);
  Endpoint endpoint = co_await std::move(read_call);
  endpoint.url = std::move(url);
  // A given key replaces the stored one even when blank: "  " is trimmed to the empty string,
  // which has_key then reports as false.
  if (args.api_key) endpoint.key = trimmed(*args.api_key);
  auto save_call = save_endpoint_async(store, endpoint);
  auto saved = co_await std::move(save_call);
  // Returning here leaves the setting untouched, so a refused secret does not pair a new provider
  // and model with the old address.
  if (!saved) co_return command_error(external_codes::EXTERNAL_STORAGE);

  auto load_call = external_translation::load_external_config(*catalogue);
  auto config = co_await std::move(load_call);
  if (!config) co_return failure(config.error());
  // The enabled flag is left as loaded, so editing the endpoint does not switch the service on or
  // off.
  config->provider = std::move(args.provider);
  config->model = trimmed(args.model);
  auto store_call = external_translation::store_external_config(*catalogue, timing->clock, *config);
  auto stored = co_await std::move(store_call);
  if (!stored) co_return failure(stored.error());
  co_return view_answer(*config, endpoint);
}

asio::awaitable<CommandResult> clear_external_translation_endpoint_command(
    CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  auto delete_call = delete_endpoint_async(credential_store(request));
  co_await std::move(delete_call);
  // A full default record is stored, not just enabled false, so the provider goes back to "ollama"
  // and the model to empty.
  const ExternalConfig defaults;
  auto store_call =
      external_translation::store_external_config(*catalogue, timing->clock, defaults);
  auto stored = co_await std::move(store_call);
  if (!stored) co_return failure(stored.error());
  co_return view_answer(defaults, Endpoint{});
}

}  // namespace

void register_external_translation_commands(CommandRegistry& registry) {
  registry.add_task("external_translation_config", &external_translation_config_command);
  registry.add_task("set_external_translation_enabled", &set_external_translation_enabled_command);
  registry.add_task("set_external_translation_endpoint",
                    &set_external_translation_endpoint_command);
  registry.add_task("clear_external_translation_endpoint",
                    &clear_external_translation_endpoint_command);
}

}  // namespace corvale::commands
