#include "records/semantic_config.h"

#include "records/path_text.h"

namespace corvale::records::semantic {

Result<void, Error> write_semantic_config(const Config& config, std::string& out) {
  json::Writer w;
  TRY(write_semantic_config(w, config));
  out.append(w.str());
  return {};
}

Result<void, Error> write_semantic_config(json::Writer& w, const Config& config) {
  for (const std::string* p :
       {&config.vision_path, &config.text_path, &config.tokenizer_path, &config.runtime_path})
    TRY(check_path_text(*p));
  json::write(w, config);
  return {};
}

Result<Config, json::JsonError> parse_semantic_config(std::string_view text) {
  return json::from_json<Config>(text);
}

}  // namespace corvale::records::semantic
