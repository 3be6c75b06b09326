// What every external translation command answers: the stored record, the
// endpoint's address and whether a key is stored (never the key itself),
// the preset table and the instruction text.
#pragma once  // Map: docs/architecture.md#commands

#include <string>

#include "commands/external_translation/endpoint.h"
#include "commands/external_translation/external_config.h"

namespace corvale::commands::external_translation {

struct ExternalTranslationView {
  ExternalConfig config;
  std::string endpoint_url;
  bool has_key = false;
  bool has_endpoint = false;
  bool local = true;
};

// has_key and has_endpoint test the fields after trimming Unicode white
// space; `local` is the provider's preset's (the first preset's for a
// provider outside the table).
ExternalTranslationView external_translation_view(const ExternalConfig& config,
                                                  const Endpoint& endpoint);

// The view as a JSON object: enabled, provider, model, endpoint_url,
// has_key, has_endpoint, local, notice_active, offline, presets,
// preset_instruction, in that order.
std::string serialize_external_translation(const ExternalTranslationView& view);

}  // namespace corvale::commands::external_translation
