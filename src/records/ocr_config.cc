#include "records/ocr_config.h"

#include "base/hash.h"
#include "records/path_text.h"

namespace corvale::records {
namespace {

Result<void, Error> check_paths(const OcrConfig& config) {
  const auto* m = std::get_if<OcrModelConfig>(&config);
  if (m == nullptr) return {};
  for (const std::string* p :
       {&m->detection_path, &m->recognition_path, &m->dictionary_path, &m->runtime_path})
    TRY(check_path_text(*p));
  return {};
}

}  // namespace

Result<void, Error> write_ocr_config(const OcrConfig& config, std::string& out) {
  TRY(check_paths(config));
  out.append(json::to_json(config));
  return {};
}

Result<void, Error> write_ocr_config(json::Writer& w, const OcrConfig& config) {
  TRY(check_paths(config));
  json::write(w, config);
  return {};
}

json::Status parse_ocr_model_config(json::Reader& r, OcrModelConfig& out) {
  return json::read(r, out);
}

json::Status read_ocr_config(json::Reader& r, OcrConfig& out) { return json::read(r, out); }

Result<std::string, Error> recipe_identity_ocr(const OcrConfig& config) {
  std::string text = "[";
  TRY(write_ocr_config(config, text));
  for (std::string_view word : kOcrRecipeWords) {
    text.push_back(',');
    json::append_escaped(text, word);
  }
  text.push_back(']');
  return blake3_hex(text);
}

}  // namespace corvale::records
