#include "records/audio_config.h"

#include "base/hash.h"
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

Result<std::string, Error> recipe_identity_audio(const AudioConfig& config) {
  std::string text = "[";
  TRY(write_audio_config(config, text));
  text.append(
      ",\"audio-v2-keywords-tinysegmenter-0.1.1\",\"cpu\",16000,"
      "\"quiet-cut-v1:26000+-3000+1000:rms300:seam-trim-v1\",25,10,\"yin-0.12\","
      "\"rms-0.0001-0.03\",\"timestamp-ownership-v1\",\"asr-junk-filter-v2\"]");
  text.append("free-whole-track-v1");
  return blake3_hex(text);
}

}  // namespace corvale::records
