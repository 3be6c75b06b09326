// The stored description of an external translation service: provider,
// model and on/off switch, kept as the setting "translation.external".
//
// Reading never fails on the stored text: a missing row, text that is not
// JSON, a key of the wrong type, a key given twice or anything but white
// space after the value reads as the default record. The object form and
// the array form [enabled, provider, model] are both accepted; missing keys
// take their defaults and unknown keys are ignored.
#pragma once  // Map: docs/architecture.md#commands

#include <asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "commands/command_request.h"
#include "json/json.h"
#include "storage/storage.h"

namespace corvale::commands::external_translation {

inline constexpr std::string_view kConfigKey = "translation.external";

struct ExternalConfig {
  bool enabled = false;
  std::string provider = "ollama";
  std::string model;
  friend bool operator==(const ExternalConfig&, const ExternalConfig&) = default;
};
CORVALE_JSON_RECORD(ExternalConfig, "ExternalConfig", CORVALE_FIELD(enabled).or_default(),
                    CORVALE_FIELD(provider).or_default(), CORVALE_FIELD(model).or_default());

// The record the stored text describes, or the default record.
ExternalConfig parse_external_config(std::string_view stored);

// Reads the setting on a read lease; the error is the command error of the
// storage failure.
asio::awaitable<Result<ExternalConfig, CommandError>> load_external_config(
    storage::Storage storage);

// Stores the record under kConfigKey. A record that cannot be encoded gives
// "EXTERNAL_STORAGE"; a failed store the command error of its storage
// failure ("INVALID_SETTING", "STORAGE_ERROR: ...").
asio::awaitable<Result<void, CommandError>> store_external_config(
    storage::Storage storage, std::shared_ptr<const Clock> clock, ExternalConfig config);

}  // namespace corvale::commands::external_translation
