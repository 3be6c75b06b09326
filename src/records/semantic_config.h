// semantic::Config: the files of the semantic model pair (image encoder, text
// encoder with its tokenizer, the ONNX Runtime library), their expected
// SHA-256 digests and the pair's provenance. Kept as the semantic processor's
// manifest, so its text is fixed byte for byte: one compact object with the
// nine keys in declaration order, all strings.
//
// Reading: keys matched exactly; an unknown key fails naming it and the nine
// accepted names; a repeated key fails naming it; a missing member fails
// naming the first missing one; an array of exactly nine strings is taken
// too; null is accepted for no member.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json.h"

namespace corvale::records::semantic {

struct Config {
  std::string vision_path;
  std::string text_path;
  std::string tokenizer_path;
  std::string runtime_path;
  std::string vision_sha256;
  std::string text_sha256;
  std::string tokenizer_sha256;
  std::string revision;
  std::string license_spdx;
  friend bool operator==(const Config&, const Config&) = default;
};
CORVALE_JSON_RECORD_DENY_UNKNOWN(Config, "Config", CORVALE_FIELD(vision_path),
                                 CORVALE_FIELD(text_path), CORVALE_FIELD(tokenizer_path),
                                 CORVALE_FIELD(runtime_path), CORVALE_FIELD(vision_sha256),
                                 CORVALE_FIELD(text_sha256), CORVALE_FIELD(tokenizer_sha256),
                                 CORVALE_FIELD(revision), CORVALE_FIELD(license_spdx));

// Appends the JSON text to `out`. Fails only for a path that is not UTF-8
// ("path contains invalid UTF-8 characters"); `out` is then left unchanged.
Result<void, Error> write_semantic_config(const Config& config, std::string& out);
// The same into a writer; on failure nothing is written.
Result<void, Error> write_semantic_config(json::Writer& w, const Config& config);
// Reads a whole text ("semantic.json"); only whitespace may follow.
Result<Config, json::JsonError> parse_semantic_config(std::string_view text);

}  // namespace corvale::records::semantic
