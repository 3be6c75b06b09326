// Subtitle pace words (PaceMode, PaceTarget) and the preset list of the
// external translation configuration.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"

namespace corvale::records {

enum class PaceMode { Quiet, Normal, Max };
CORVALE_JSON_ENUM(PaceMode, "PaceMode", "quiet", "normal", "max");

enum class PaceTarget { Selected, Folder, All };
CORVALE_JSON_ENUM(PaceTarget, "PaceTarget", "selected", "folder", "all");

// Writes one member `key` with the mode's word.
void write_speed_mode(json::Writer& w, std::string_view key, PaceMode mode);
// Reads the argument `target`: the word, or {"word":null}.
Result<PaceTarget, json::JsonError> parse_selection_kind(const json::Value& target);

struct TranslationPreset {
  std::string id;
  std::string label;
  std::string default_endpoint;
  std::string default_model;
  bool local = false;
  bool anthropic = false;
  friend bool operator==(const TranslationPreset&, const TranslationPreset&) = default;
};
CORVALE_JSON_RECORD(TranslationPreset, "TranslationPreset", CORVALE_FIELD(id), CORVALE_FIELD(label),
                    CORVALE_FIELD(default_endpoint), CORVALE_FIELD(default_model),
                    CORVALE_FIELD(local), CORVALE_FIELD(anthropic));

// The four built-in presets, in the order the interface lists them.
const std::vector<TranslationPreset>& translation_presets();
// The instruction text for an external service; "{target}" marks the language.
std::string_view preset_instruction();

// Writes the member `presets`.
void write_presets_field(json::Writer& w, const std::vector<TranslationPreset>& presets);
// Writes the member `preset_instruction`.
void write_preset_instruction_field(json::Writer& w, std::string_view instruction);

}  // namespace corvale::records
