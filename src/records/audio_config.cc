#include "records/audio_config.h"

#include "records/path_text.h"

namespace corvale::records {

std::string format_asr_float(float v) {
  std::string s = json::format_f32(v);
  // The JSON writer leaves positive exponents unsigned ("1e13").
  size_t e = s.find('e');
  if (e != std::string::npos && s[e + 1] != '-') s.insert(e + 1, 1, '+');
  return s;
}

void AsrFloatCodec::write(json::Writer& w, float v) { w.write_raw(format_asr_float(v)); }

json::Status AsrFloatCodec::read(json::Reader& r, float& v) { return r.read_f32(v); }

Result<void, Error> write_audio_config(const AudioConfig& config, std::string& out) {
  json::Writer w;
  TRY(write_audio_config(w, config));
  out.append(w.str());
  return {};
}

Result<void, Error> write_audio_config(json::Writer& w, const AudioConfig& config) {
  if (const auto* whisper = std::get_if<WhisperConfig>(&config.asr))
    TRY(check_path_text(whisper->model_path));
  json::write(w, config);
  return {};
}

json::Status parse_audio_config(json::Reader& r, std::optional<AudioConfig>& out) {
  return json::read(r, out);
}

}  // namespace corvale::records
