// TaggerConfig: the image tagger's configuration -- the real tagger (`Onnx`,
// a ModelConfig: model and tag list files, their expected SHA-256 digests,
// provenance, provider, channel order and thresholds) or a fake tagger for
// tests (`Dummy`, a DummyConfig with fixed tags and a delay).
//
// The text that write_tagger_config produces is hashed into the tagger's
// configuration digest and kept as its manifest, so it is fixed byte for
// byte: compact, every member written in declaration order, defaults
// included, `by_category` keys in ascending numeric order, `by_tag` keys in
// ascending byte order, tags as ["name",score] pairs.
//
// Reading an object of ModelConfig, Thresholds or DummyConfig: keys in any
// order, unknown keys skipped, a repeated key refused, a missing member takes
// its default or fails naming the first missing one; an array of the values
// in declaration order is taken too (trailing defaulted members may be left
// off). Inside `by_category` and `by_tag` a repeated key is no error: the
// later value replaces the earlier. A `by_category` key is an unsigned 32-bit
// decimal number without sign, blanks or leading zeros. The readers check no
// values; the tagger engine does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "records/execution_provider.h"

namespace corvale::records {

enum class ChannelOrder { Rgb, Bgr };
CORVALE_JSON_ENUM(ChannelOrder, "ChannelOrder", "Rgb", "Bgr");

// Codecs of the two threshold maps: written in key order, read with a
// repeated key replacing the earlier value.
struct CategoryThresholdsCodec {
  static void write(json::Writer& w, const std::map<uint32_t, uint32_t>& m);
  static json::Status read(json::Reader& r, std::map<uint32_t, uint32_t>& m);
};
struct TagThresholdsCodec {
  static void write(json::Writer& w, const std::map<std::string, uint32_t>& m);
  static json::Status read(json::Reader& r, std::map<std::string, uint32_t>& m);
};

// When a tag is reported: the threshold from `by_tag` under the tag's name,
// else from `by_category` under its category, else `default_bp`.
struct Thresholds {
  uint32_t default_bp = 3500;
  std::map<uint32_t, uint32_t> by_category;
  std::map<std::string, uint32_t> by_tag;  // ordered by bytes
  friend bool operator==(const Thresholds&, const Thresholds&) = default;
};
CORVALE_JSON_RECORD(Thresholds, "Thresholds", CORVALE_FIELD(default_bp),
                    CORVALE_FIELD(by_category).or_default().with<CategoryThresholdsCodec>(),
                    CORVALE_FIELD(by_tag).or_default().with<TagThresholdsCodec>());

struct ModelConfig {
  std::string model_path;
  std::string tags_path;
  std::string runtime_path;
  std::string model_sha256;
  std::string tags_sha256;
  std::string model_revision;
  std::string license_spdx;
  ExecutionProvider provider = ExecutionProvider::Cpu;
  ChannelOrder channel_order = ChannelOrder::Bgr;
  Thresholds thresholds;  // a missing key: 3500, both maps empty
  friend bool operator==(const ModelConfig&, const ModelConfig&) = default;
};
CORVALE_JSON_RECORD(ModelConfig, "ModelConfig", CORVALE_FIELD(model_path), CORVALE_FIELD(tags_path),
                    CORVALE_FIELD(runtime_path), CORVALE_FIELD(model_sha256),
                    CORVALE_FIELD(tags_sha256), CORVALE_FIELD(model_revision),
                    CORVALE_FIELD(license_spdx), CORVALE_FIELD(provider).or_default(),
                    CORVALE_FIELD(channel_order).or_default(),
                    CORVALE_FIELD(thresholds).or_default());

struct DummyConfig {
  std::vector<std::pair<std::string, uint32_t>> tags;  // (name, score in basis points)
  uint64_t delay_ms = 0;
  friend bool operator==(const DummyConfig&, const DummyConfig&) = default;
};
CORVALE_JSON_RECORD(DummyConfig, "DummyConfig", CORVALE_FIELD(tags),
                    CORVALE_FIELD(delay_ms).or_default());

using TaggerConfig = std::variant<ModelConfig, DummyConfig>;
CORVALE_JSON_VARIANT(TaggerConfig, "TaggerConfig", "Onnx", "Dummy");

// Appends the JSON text of the configuration to `out`. Fails only for a path
// that is not UTF-8 ("path contains invalid UTF-8 characters"); `out` is then
// left unchanged.
Result<void, Error> write_tagger_config(const TaggerConfig& config, std::string& out);
// The same into a writer; on failure nothing is written.
Result<void, Error> write_tagger_config(json::Writer& w, const TaggerConfig& config);
// Reads the model list's `vision` member: null gives no configuration.
json::Status parse_tagger_config(json::Reader& r, std::optional<ModelConfig>& out);
// Reads a TaggerConfig ({"Onnx":…} or {"Dummy":…}) at the reader's position.
json::Status read_tagger_config(json::Reader& r, TaggerConfig& out);

}  // namespace corvale::records
