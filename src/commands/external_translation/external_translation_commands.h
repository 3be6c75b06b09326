// The external translation service commands: external_translation_config,
// set_external_translation_enabled (enabled), set_external_translation_endpoint
// (provider, endpointUrl, model, apiKey?) and clear_external_translation_endpoint.
// Each answers the view of serialize_external_translation.
//
// The credential store is the managed credentials::CredentialStore; without
// one the endpoint reads empty and saving it fails with "EXTERNAL_STORAGE".
// Nothing sends requests to the configured service.
#pragma once  // Map: docs/architecture.md#commands

#include "commands/command_registry.h"

namespace corvale::commands {

void register_external_translation_commands(CommandRegistry& registry);

}  // namespace corvale::commands
