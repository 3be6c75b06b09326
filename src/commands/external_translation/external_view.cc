/*
 * Derives the answer shared by the external translation commands from the stored record and
 * endpoint, then writes it as one JSON object together with the preset table and instruction. The
 * key is reduced to a flag in the first step, so the writer never receives it.
 */
#include "commands/external_translation/external_view.h"

#include "records/pace_records.h"
#include "text/unicode.h"

namespace corvale::commands::external_translation {

ExternalTranslationView external_translation_view(const ExternalConfig& config,
                                                  const Endpoint& endpoint) {
  ExternalTranslationView view;
  view.config = config;
  view.endpoint_url = endpoint.url;
  view.has_key = !text::trim_white_space(std::string_view(endpoint.key)).empty();
  view.has_endpoint = !text::trim_white_space(std::string_view(endpoint.url)).empty();
  const auto& presets = records::translation_presets();
  // front() needs a table with at least one preset; a match in the loop replaces this value.
  view.local = presets.front().local;
  for (const records::TranslationPreset& preset : presets) {
    if (preset.id == config.provider) {
      view.local = preset.local;
      break;
    }
  }
  return view;
}

std::string serialize_external_translation(const ExternalTranslationView& view) {
  json::Writer w;
  w.begin_object();
  w.key("enabled");
  w.write_bool(view.config.enabled);
  w.key("provider");
  w.write_string(view.config.provider);
  w.key("model");
  w.write_string(view.config.model);
  w.key("endpoint_url");
  w.write_string(view.endpoint_url);
  w.key("has_key");
  w.write_bool(view.has_key);
  w.key("has_endpoint");
  w.write_bool(view.has_endpoint);
  w.key("local");
  w.write_bool(view.local);
  w.key("notice_active");
  // Both this and offline follow the switch alone: enabled true gives notice_active true and
  // offline false, with or without an address.
  w.write_bool(view.config.enabled);
  w.key("offline");
  w.write_bool(!view.config.enabled);
  records::write_presets_field(w, records::translation_presets());
  records::write_preset_instruction_field(w, records::preset_instruction());
  w.end_object();
  return w.take();
}

}  // namespace corvale::commands::external_translation
