#include "audio/pack/asr_pack_spec.h"

#include <string>
#include <type_traits>

#include "packs/builtin_spec.h"

namespace corvale::audio {

uint64_t asr_model_bytes() { return CORVALE_ASR_MODEL_BYTES; }
std::string_view asr_model_sha256() { return CORVALE_ASR_MODEL_SHA256; }

records::PackSpec asr_pack_spec() {
  const std::string revision(kAsrModelRevision);
  records::PackSpec spec;
  spec.id = "whisper-large-v3-turbo-q5_0";
  spec.revision = "whisper.cpp@" + revision + ":large-v3-turbo-q5_0";
  spec.dir = "whisper-large-v3-turbo-q5_0-" + revision.substr(0, 7);
  spec.name = "Whisper large-v3-turbo";
  spec.license = "MIT";
  spec.model = std::string(kAsrModelFile);
  spec.tokenizer = "";
  records::PackFile file;
  file.name = std::string(kAsrModelFile);
  file.url = packs::builtin_translation_source().primary_hub +
             std::string(kAsrModelRepository) + "/resolve/" + revision + "/" + file.name;
  file.bytes = asr_model_bytes();
  file.sha256 = std::string(asr_model_sha256());
  spec.files.push_back(std::move(file));
  spec.recipe = records::empty_recipe();
  return spec;
}

records::WhisperConfig whisper_asr_config(const records::AsrConfig& current,
                                          const std::filesystem::path& pack_dir) {
  const records::PackSpec spec = asr_pack_spec();
  records::WhisperConfig out;
  out.model_path = (pack_dir / kAsrModelFile).string();
  out.model_sha256 = std::string(asr_model_sha256());
  out.language = std::visit(
      [](const auto& c) -> std::optional<std::string> {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, records::WhisperConfig>)
          return c.language;
        else
          return "ja";
      },
      current);
  out.model_revision = spec.revision;
  out.license_spdx = spec.license;
  records::DecodingOptions& d = out.decoding;
  d.beam_size = 1;
  d.initial_prompt.reset();
  d.no_speech_thold = 0.6f;
  d.logprob_thold = -1.0f;
  d.temperature_inc = 0.0f;
  d.entropy_thold = 2.4f;
  d.strict_no_speech = true;
  d.suppress_blank = true;
  d.suppress_nst = true;
  d.split_sentences = true;
  return out;
}

}  // namespace corvale::audio
