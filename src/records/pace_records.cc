#include "records/pace_records.h"

#include "records/value_read.h"

namespace corvale::records {

void write_speed_mode(json::Writer& w, std::string_view key, PaceMode mode) {
  w.key(key);
  json::write(w, mode);
}

Result<PaceTarget, json::JsonError> parse_selection_kind(const json::Value& target) {
  return read_from_value<PaceTarget>(target);
}

const std::vector<TranslationPreset>& translation_presets() {
  static const std::vector<TranslationPreset> kPresets = {
      {"ollama", "Ollama (local)", "http://127.0.0.1:11434/v1", "qwen2.5:7b", true, false},
      {"openai", "OpenAI", "https://api.openai.com/v1", "gpt-4o-mini", false, false},
      {"deepseek", "DeepSeek", "https://api.deepseek.com/v1", "deepseek-chat", false, false},
      {"anthropic", "Anthropic (Claude)", "https://api.anthropic.com/v1", "claude-3-5-haiku-latest",
       false, true},
  };
  return kPresets;
}

std::string_view preset_instruction() {
  return "You translate subtitles for Japanese voice works (ASMR, drama CD, doujin voice). "
         "Translate each line into {target}. Keep the speaker's casual, intimate, spoken tone: "
         "use everyday conversational phrasing and contractions, not stiff or formal written "
         "language. Preserve honorifics and proper names. Output only the translated lines, one "
         "per input line, with no notes or numbering.";
}

void write_presets_field(json::Writer& w, const std::vector<TranslationPreset>& presets) {
  w.key("presets");
  json::write(w, presets);
}

void write_preset_instruction_field(json::Writer& w, std::string_view instruction) {
  w.key("preset_instruction");
  w.write_string(instruction);
}

}  // namespace corvale::records
