// ProcessorInfo: the identity of the engine that produced analysis results
// (engine family, model, revision, artifact, licence, configuration digest,
// execution provider, precision, manifest), reported by a worker once when
// its engine is configured, and its acceptance by the parent.
//
// JSON form: an object with the ten keys in declaration order, all strings,
// `artifact_sha256` as null when absent. The reader takes an object (keys in
// any order, unknown keys skipped, a repeated key refused, every field but
// `artifact_sha256` required) or an array of the ten values. The reader checks
// no values; check_processor_identity does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json.h"

namespace corvale::records {

struct ProcessorInfo {
  std::string id;      // stable key, 1 to 256 bytes
  std::string engine;  // "onnx", "whisper" or "native"
  std::string model_name;
  std::string model_revision;
  std::optional<std::string> artifact_sha256;
  std::string license_spdx;
  std::string config_digest;  // 64 lower-case hexadecimal characters
  std::string provider;       // execution provider in use
  std::string precision;
  std::string manifest_json;  // a complete JSON document, carried as text
  friend bool operator==(const ProcessorInfo&, const ProcessorInfo&) = default;
};
CORVALE_JSON_RECORD(ProcessorInfo, "ProcessorInfo", CORVALE_FIELD(id), CORVALE_FIELD(engine),
                    CORVALE_FIELD(model_name), CORVALE_FIELD(model_revision),
                    CORVALE_FIELD(artifact_sha256), CORVALE_FIELD(license_spdx),
                    CORVALE_FIELD(config_digest), CORVALE_FIELD(provider), CORVALE_FIELD(precision),
                    CORVALE_FIELD(manifest_json));

inline constexpr std::string_view kProcessorMismatch = "processor identity/config mismatch";

// Acceptance of an identity reported by the media worker (speech recognition
// and OCR). In order: `config_digest` equals `expected_digest` byte for byte;
// `id` is 1 to 256 bytes; `model_name`, `model_revision`, `license_spdx` and
// `provider` are not empty; `engine` is exactly "whisper", "native" or
// "onnx" -- the first failure gives "processor identity/config mismatch".
// Then `manifest_json` must parse as one JSON value; otherwise the error is
// the parser's message with its line and column. `precision` and
// `artifact_sha256` are not examined.
Result<void, Error> check_processor_identity(std::string_view expected_digest,
                                             const ProcessorInfo& p);

// Whether a manifest text is one JSON value: the parser's message with its
// line and column when it is not.
Result<void, Error> check_manifest_json(std::string_view manifest_json);

}  // namespace corvale::records
